/*
 * Exercises the token-carrying HTTP wrapper against LocalServer instances and checks both ends of
 * each exchange: the Outcome the caller gets and the requests the server recorded. A typical test
 * registers canned replies, starts the server, builds a wrapper around a token and an optional
 * renewal function, sends requests, and then compares targets, headers and bodies. Refresher
 * scripts the renewals and counts them, so a test can tell a retry from a plain failure. The
 * groups cover request building, the retry after a refused token, redirects, streamed downloads
 * and the request without a token.
 */
#include "plugin/api/token_wrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "sdk/configuration/testing.h"
#include "sdk/rest/test_server.h"

namespace plugin::api {
namespace {

using sdk::rest::testing::LocalServer;
using sdk::rest::testing::Recorded;

// Decodes into a JSON object, failing as a typed record would.
Decoder into(nlohmann::json& out) {
  // Captures the record by reference, so it has to outlive the request. The record is assigned
  // only after parsing and the object check succeed: a body such as [] parses, yet is reported as
  // a failure and leaves the earlier content in place.
  return [&out](std::string_view body) -> sdk::Status {
    try {
      // An empty body makes parse throw too, so a reply without a body counts as a decode failure.
      auto value = nlohmann::json::parse(body);
      if (!value.is_object()) return sdk::Error("json: cannot unmarshal into record");
      out = value;
      return std::nullopt;
    } catch (const nlohmann::json::exception& e) {
      return sdk::Error(e.what());
    }
  };
}

// A refresh operation that counts its calls.
struct Refresher {
  // Used up front to back, one per renewal. A renewal beyond the end makes at() throw, so tests
  // that want to count a surplus call put a spare answer here.
  std::vector<sdk::Result<std::string>> answers;
  int calls = 0;

  // The function holds a pointer to this object, so the Refresher must outlive the wrapper. Copies
  // of the function share the same counter.
  sdk::plugin::RefreshFunc Func() {
    return
        [this]() -> sdk::Result<std::string> { return answers.at(static_cast<size_t>(calls++)); };
  }
};

// Replies with the given statuses in turn, then repeats the last one.
sdk::rest::testing::Responder statuses(std::vector<int> codes, std::string body = "{\"n\":1}") {
  // The counter sits behind a shared pointer so that copies of the handler advance one sequence,
  // and it is atomic because httplib runs handlers on its own threads.
  auto count = std::make_shared<std::atomic<size_t>>(0);
  return [codes, body, count](const Recorded&, httplib::Response& res) {
    size_t i = (*count)++;
    // With {401, 200} the first request gets 401 and the second and later ones get 200. The list
    // must not be empty, since size() - 1 would then wrap around.
    res.status = codes[std::min(i, codes.size() - 1)];
    // An empty body sets no content type either, which suits the 204 reply.
    if (!body.empty()) res.set_content(body, "application/json");
  };
}

TEST(FailureList, PrintedForm) {
  EXPECT_EQ(FailureList().String(), "[]");
  // Entries are joined by one space without quoting, so the two errors "a" and "b c" print the
  // same as three would.
  EXPECT_EQ(FailureList({sdk::Error("a"), sdk::Error("b c")}).String(), "[a b c]");
}

TEST(TokenWrapperRequest, QueryArgumentsKeepTheirWholeValueAndSortWithTheURLsOwn) {
  LocalServer server;
  server.On("GET", "/q", statuses({200}));
  server.On("DELETE", "/q", statuses({204}, ""));
  server.On("POST", "/q", statuses({200}));
  server.Start();
  TokenWrapper wrapper("Bearer T", nullptr);

  // Each argument splits at its first "=" only. "b=x&y=z%" is the name b with the value x&y=z%,
  // sent as x%26y%3Dz%25; "e==2" has the value =2; "flag" has no "=" and gets an empty value.
  // Parameters are sorted by name, and for the shared name a the URL's own 0 stays ahead of the
  // added 1.
  wrapper.Get(server.URL("/q?c=3&a=0"), {}, {"b=x&y=z%", "a=1", "flag", "e==2"});
  wrapper.Delete(server.URL("/q"), {}, {"k=v w"});
  wrapper.Post(server.URL("/q?z=1"), RequestData(), {}, {"y=2"});
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].target, "/q?a=0&a=1&b=x%26y%3Dz%25&c=3&e=%3D2&flag=");
  EXPECT_EQ(got[1].target, "/q?k=v+w");
  EXPECT_EQ(got[2].target, "/q?y=2&z=1");

  // Without query arguments the URL goes out as given.
  wrapper.Get(server.URL("/q?b=2&a=1"), {});
  EXPECT_EQ(server.Requests().back().target, "/q?b=2&a=1");
}

TEST(TokenWrapperRequest, HeadersAndBodies) {
  LocalServer server;
  server.On("GET", "/h", statuses({200}));
  server.On("DELETE", "/h", statuses({200}));
  server.On("POST", "/h", statuses({200}));
  server.Start();
  TokenWrapper wrapper("Bearer T", nullptr);

  wrapper.Get(server.URL("/h"), {});
  // The lower-case name checks that the match ignores case: the caller's value must neither
  // replace the wrapper's token nor travel beside it.
  wrapper.GetWithExtraHeaders(server.URL("/h"), {},
                              {{"authorization", "Bearer stolen"}, {"X-Extra", "1"}});
  // Unlike the authorization, the content type is a default that the caller may replace.
  wrapper.DeleteWithExtraHeaders(server.URL("/h"), {}, {{"content-type", "text/csv"}});
  wrapper.Post(server.URL("/h"), RequestData(), {});
  wrapper.Post(server.URL("/h"), RequestData::Record(R"({"name":"n","options":{}})"), {});
  wrapper.PostWithExtraHeaders(
      server.URL("/h"), RequestData::Text("openapi: 3.0.0\n"), {},
      {{"Content-Type", "text/x-yaml; charset=utf-8"}, {"x-codegen-origin", "cli"}});

  auto got = server.Requests();
  ASSERT_EQ(got.size(), 6u);
  for (const auto& r : got) {
    // Counting catches a second header of the same name, which a comparison of one value could
    // miss.
    EXPECT_EQ(r.headers.count("Authorization"), 1u) << r.method;
    EXPECT_EQ(r.header("Authorization"), "Bearer T") << r.method;
    EXPECT_EQ(r.headers.count("Content-Type"), 1u) << r.method;
  }
  EXPECT_EQ(got[0].header("Content-Type"), "application/json");
  EXPECT_EQ(got[0].body, "");
  EXPECT_EQ(got[1].header("X-Extra"), "1");
  EXPECT_EQ(got[2].header("Content-Type"), "text/csv");
  // A post without data still announces JSON, although its body is empty.
  EXPECT_EQ(got[3].header("Content-Type"), "application/json");
  EXPECT_EQ(got[3].body, "");
  EXPECT_EQ(got[4].body, R"({"name":"n","options":{}})");
  EXPECT_EQ(got[4].header("Content-Type"), "application/json");
  EXPECT_EQ(got[5].body, "openapi: 3.0.0\n");
  EXPECT_EQ(got[5].header("Content-Type"), "text/x-yaml; charset=utf-8");
  EXPECT_EQ(got[5].header("X-Codegen-Origin"), "cli");
}

TEST(TokenWrapperRequest, FileGoesAsTheOneMultipartPartFile) {
  LocalServer server;
  server.On("POST", "/upload/go", statuses({200}));
  server.Start();
  TokenWrapper wrapper("Bearer T", nullptr);

  // The length is given because the text holds a NUL: 19 bytes of JSON, the NUL and 0xFF make 21.
  // Without it the string would end at the NUL and the test would not show that binary content
  // survives.
  const std::string content("{\"openapi\":\"3.0.0\"}\0\xff", 21);
  // Only the base name is announced: the user's folders stay private.
  sdk::testing::ScopedTempDir dir;
  // A backslash is an ordinary character in a POSIX file name, so the base name is everything
  // after the last "/". Its backslashes and quotes must be escaped in the part header, or the
  // quoted filename would end early.
  const std::string path = dir / "private/C:\\specs\\my \"api\".json";
  sdk::testing::WriteText(path, content);
  auto outcome =
      wrapper.PostWithFile(server.URL("/upload/go"), RequestData(), {},
                           {{"x-codegen-origin", "cli"}}, RequestFile{path}, {"name=my sdk"});
  ASSERT_TRUE(outcome.Failures.empty()) << outcome.Failures.String();
  Recorded got = server.Requests().at(0);
  EXPECT_EQ(got.target, "/upload/go?name=my+sdk");
  const std::string type = got.header("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  // rfind with position 0 tests for a prefix. It is an ASSERT because the boundary is cut out
  // right behind that prefix.
  ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
  const std::string boundary = type.substr(prefix.size());
  // The whole body is compared, with the boundary taken from the header. This pins the CRLF
  // framing, the single part and the closing delimiter with its two extra dashes.
  EXPECT_EQ(got.body, "--" + boundary +
                          "\r\nContent-Disposition: form-data; name=\"file\"; "
                          "filename=\"C:\\\\specs\\\\my \\\"api\\\".json\"\r\n"
                          "Content-Type: application/octet-stream\r\n\r\n" +
                          content + "\r\n--" + boundary + "--\r\n");
  EXPECT_EQ(got.header("X-Codegen-Origin"), "cli");
}

TEST(TokenWrapperAttempts, RenewedTokenIsUsedAtOnceAndAfterwards) {
  LocalServer server;
  // Both replies carry the same decodable body, so only the status can set off the renewal.
  server.On("GET", "/r", statuses({401, 200}, R"({"status":"PASS"})"));
  server.Start();
  Refresher refresher{{std::string("Bearer NEW")}};
  TokenWrapper wrapper("Bearer OLD", refresher.Func());

  nlohmann::json record;
  auto outcome = wrapper.Get(server.URL("/r"), into(record));
  EXPECT_EQ(outcome.StatusCode(), 200);
  EXPECT_TRUE(outcome.Failures.empty());
  EXPECT_EQ(record["status"], "PASS");
  EXPECT_EQ(wrapper.Token(), "Bearer NEW");

  // The second call must start with the renewed token. If the wrapper used it for the retry alone,
  // this request would go out with the old one.
  wrapper.Get(server.URL("/r"), {});
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer OLD");
  EXPECT_EQ(got[1].header("Authorization"), "Bearer NEW");
  EXPECT_EQ(got[2].header("Authorization"), "Bearer NEW");
  EXPECT_EQ(refresher.calls, 1);
}

TEST(TokenWrapperAttempts, FailedRenewalEndsWithTheOneKnownText) {
  LocalServer server;
  // A 403 asks for a renewal just as a 401 does.
  server.On("GET", "/r", statuses({403}));
  server.Start();
  Refresher refresher{{sdk::Error("invalid_grant: refresh token R1 expired")}};
  TokenWrapper wrapper("Bearer OLD", refresher.Func());

  nlohmann::json record;
  auto outcome = wrapper.Get(server.URL("/r"), into(record));
  // When the renewal fails, the 403 reply is dropped as well, although its body could be decoded:
  // the caller sees no response and an empty body.
  EXPECT_FALSE(outcome.Response);
  EXPECT_EQ(outcome.Body, "");
  // The renewal's own error text names a refresh token, so it must be replaced by the fixed text
  // and not appended to it.
  EXPECT_EQ(outcome.Failures.String(), "[Token failed to refresh]");
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(wrapper.Token(), "Bearer OLD");
}

TEST(TokenWrapperAttempts, NeverAThirdAttempt) {
  LocalServer server;
  // The third status is bait: a third attempt would succeed and show up as 200 instead of 401.
  server.On("GET", "/r", statuses({401, 401, 200}, "{\"second\":true}"));
  server.Start();
  // The second answer is a spare, so a surplus renewal would raise the count to 2.
  Refresher refresher{{std::string("Bearer 2"), std::string("Bearer 3")}};
  TokenWrapper wrapper("Bearer 1", refresher.Func());

  nlohmann::json record;
  auto outcome = wrapper.Get(server.URL("/r"), into(record));
  EXPECT_EQ(outcome.StatusCode(), 401);
  EXPECT_EQ(outcome.Body, "{\"second\":true}");
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(refresher.calls, 1);
}

TEST(TokenWrapperAttempts, SecondAttemptStartsWithAnEmptyFailureList) {
  LocalServer server;
  auto count = std::make_shared<std::atomic<int>>(0);
  server.On("GET", "/r", [count](const Recorded&, httplib::Response& res) {
    if ((*count)++ == 0) {
      res.status = 401;  // no body: the first decode fails
    } else {
      // The status is left unset, which httplib sends as 200.
      res.set_content("{\"ok\":1}", "application/json");
    }
  });
  server.Start();
  Refresher refresher{{std::string("Bearer 2")}};
  TokenWrapper wrapper("Bearer 1", refresher.Func());

  nlohmann::json record;
  auto outcome = wrapper.Get(server.URL("/r"), into(record));
  EXPECT_EQ(outcome.StatusCode(), 200);
  // The first attempt recorded a decode failure. If it were carried over, a successful retry would
  // look failed to callers that check the list.
  EXPECT_TRUE(outcome.Failures.empty()) << outcome.Failures.String();
  EXPECT_EQ(record["ok"], 1);
}

TEST(TokenWrapperAttempts, RetriedPostSendsTheSameBytes) {
  LocalServer server;
  server.On("POST", "/p", statuses({401, 201}));
  server.On("POST", "/f", statuses({403, 201}));
  server.Start();
  // Each path refuses once, so the two posts use up one renewal each and four requests arrive: two
  // for /p, then two for /f.
  Refresher refresher{{std::string("Bearer 2"), std::string("Bearer 3")}};
  TokenWrapper wrapper("Bearer 1", refresher.Func());

  wrapper.PostWithExtraHeaders(server.URL("/p"), RequestData::Text("openapi: 3.0.0"), {},
                               {{"Content-Type", "text/x-yaml"}});
  sdk::testing::ScopedTempDir dir;
  sdk::testing::WriteText(dir / "a.yaml", "abc");
  wrapper.PostWithFile(server.URL("/f"), RequestData(), {}, {}, RequestFile{dir / "a.yaml"},
                       {"name=n"});
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].body, "openapi: 3.0.0");
  EXPECT_EQ(got[1].body, got[0].body);
  EXPECT_EQ(got[1].header("Content-Type"), "text/x-yaml");
  EXPECT_EQ(got[3].body, got[2].body);
  // The content type includes the multipart boundary, so equality here means the retry reuses the
  // boundary as well as the bytes.
  EXPECT_EQ(got[3].header("Content-Type"), got[2].header("Content-Type"));
  EXPECT_EQ(got[3].target, "/f?name=n");
}

TEST(TokenWrapperAttempts, UndecodableReplyIsReturnedWithItsFailure) {
  LocalServer server;
  server.On("GET", "/html", [](const Recorded&, httplib::Response& res) {
    res.set_content("<html><body>Login</body></html>", "text/html");
  });
  server.Start();
  TokenWrapper wrapper("Bearer 1", nullptr);

  nlohmann::json record;
  auto outcome = wrapper.Get(server.URL("/html"), into(record));
  // A decode failure does not discard the reply. Status, body and failure list stand side by side,
  // and a 200 alone does not mean the record was filled.
  EXPECT_EQ(outcome.StatusCode(), 200);
  EXPECT_EQ(outcome.Body, "<html><body>Login</body></html>");
  EXPECT_EQ(outcome.Failures.size(), 1u);

  // Nothing to decode into: no failure.
  EXPECT_TRUE(wrapper.Get(server.URL("/html"), {}).Failures.empty());
}

TEST(TokenWrapperAttempts, NoReplyMeansNoRenewal) {
  // A usable answer is ready, so a renewal attempted after a connection failure would be counted
  // and not hidden by an exception.
  Refresher refresher{{std::string("Bearer 2")}};
  TokenWrapper wrapper("Bearer 1", refresher.Func());
  auto outcome =
      wrapper.Get("http://127.0.0.1:" + std::to_string(sdk::rest::testing::DeadPort()) + "/x", {});
  EXPECT_FALSE(outcome.Response);
  ASSERT_EQ(outcome.Failures.size(), 1u);
  // The failure text may be shown to the user, so it must not quote the token.
  EXPECT_EQ(outcome.Failures.String().find("Bearer"), std::string::npos);
  EXPECT_EQ(refresher.calls, 0);
}

// Two servers on different ports, and therefore of different origin. The first answers
// /from/<status> with that status and a Location on the second, whose recorded requests show
// whether the redirect was followed and what was sent along.
class TokenWrapperRedirects : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* method : {"GET", "POST", "DELETE"}) {
      // The Location is built on each request, after both servers have started.
      server_.On(method, "/from/(\\d+)", [this](const Recorded& r, httplib::Response& res) {
        // "/from/" is six characters long, so "/from/302" yields 302.
        res.status = std::stoi(r.path.substr(6));
        res.set_header("Location", other_.URL("/to"));
      });
      // Registered for all three methods, so a follow-up that wrongly kept POST or DELETE would
      // land and be recorded with that method.
      other_.On(method, "/to", [](const Recorded&, httplib::Response& res) {
        res.set_content("{\"landed\":true}", "application/json");
      });
    }
    server_.Start();
    other_.Start();
  }

  LocalServer server_;
  LocalServer other_;
};

TEST_F(TokenWrapperRedirects, FollowedByMethodAndStatusWithoutTheToken) {
  struct Case {
    const char* method;
    int status;
    bool followed;
  };
  // GET follows 301, 302, 303 and 307 but not 308. POST follows only 302 and 303, and the DELETE
  // cases are not followed.
  const Case cases[] = {
      {"GET", 301, true},   {"GET", 302, true},     {"GET", 303, true},     {"GET", 307, true},
      {"GET", 308, false},  {"POST", 301, false},   {"POST", 302, true},    {"POST", 303, true},
      {"POST", 307, false}, {"DELETE", 302, false}, {"DELETE", 307, false},
  };
  TokenWrapper wrapper("Bearer T", nullptr);
  for (const auto& c : cases) {
    const std::string url = server_.URL("/from/" + std::to_string(c.status));
    // The servers keep their records across the cases, so each case compares against the count
    // taken just before it.
    const size_t before = other_.Requests().size();
    Outcome outcome;
    if (std::string(c.method) == "GET") {
      outcome = wrapper.Get(url, {});
    } else if (std::string(c.method) == "POST") {
      outcome = wrapper.Post(url, RequestData::Text("payload"), {});
    } else {
      outcome = wrapper.Delete(url, {});
    }
    auto landed = other_.Requests();
    // A redirect that is not followed is an ordinary reply: the caller receives its status and the
    // second server sees nothing.
    if (!c.followed) {
      EXPECT_EQ(outcome.StatusCode(), c.status) << c.method << " " << c.status;
      EXPECT_EQ(landed.size(), before) << c.method << " " << c.status;
      continue;
    }
    EXPECT_EQ(outcome.StatusCode(), 200) << c.method << " " << c.status;
    ASSERT_EQ(landed.size(), before + 1) << c.method << " " << c.status;
    // A followed POST turns into a GET, and its payload is dropped with the method.
    EXPECT_EQ(landed.back().method, "GET");
    EXPECT_FALSE(landed.back().has("Authorization")) << c.method << " " << c.status;
    EXPECT_EQ(landed.back().body, "");
  }
}

TEST_F(TokenWrapperRedirects, SameOriginFollowUpsCarryNoTokenEither) {
  LocalServer server;
  server.On("GET", "/a", [](const Recorded&, httplib::Response& res) {
    res.status = 302;
    // A relative Location resolves against the request's URL, so "b?x=1" seen from /a becomes
    // /b?x=1.
    res.set_header("Location", "b?x=1");
  });
  server.On("GET", "/b", statuses({200}));
  server.Start();
  TokenWrapper wrapper("Bearer T", nullptr);
  EXPECT_EQ(wrapper.Get(server.URL("/a"), {}).StatusCode(), 200);
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].target, "/b?x=1");
  EXPECT_FALSE(got[1].has("Authorization"));
}

TEST_F(TokenWrapperRedirects, AtMostTenFollowUps) {
  LocalServer server;
  // The number in the path is how many redirects remain, so /hop/10 takes ten follow-ups, or
  // eleven requests, to reach the final reply.
  server.On("GET", "/hop/(\\d+)", [](const Recorded& r, httplib::Response& res) {
    int n = std::stoi(r.path.substr(5));
    if (n == 0) {
      res.set_content("{}", "application/json");
      return;
    }
    res.status = 302;
    res.set_header("Location", "/hop/" + std::to_string(n - 1));
  });
  server.Start();
  TokenWrapper wrapper("Bearer T", nullptr);

  EXPECT_EQ(wrapper.Get(server.URL("/hop/10"), {}).StatusCode(), 200);
  const size_t before = server.Requests().size();
  EXPECT_EQ(before, 11u);

  // One hop more: the first request and ten follow-ups reach /hop/1, whose redirect would need an
  // eleventh. The call then ends without a response, and /hop/0 is not requested.
  auto outcome = wrapper.Get(server.URL("/hop/11"), {});
  EXPECT_FALSE(outcome.Response);
  EXPECT_NE(outcome.Failures.String().find("stopped after 10 redirects"), std::string::npos)
      << outcome.Failures.String();
  EXPECT_EQ(server.Requests().size() - before, 11u);
}

TEST(TokenWrapperDownload, TokenOnlyToTheServicesOwnOrigin) {
  const std::string archive(256 * 1024, 'Z');
  LocalServer service;
  LocalServer elsewhere;
  // Both servers offer the same paths, so the origin is the only difference between the downloads.
  for (LocalServer* server : {&service, &elsewhere}) {
    server->On("GET", "/jobs/1/archive", [&archive](const Recorded&, httplib::Response& res) {
      res.set_content(archive, "application/zip");
    });
    server->On("GET", "/jobs/2/archive", statuses({401}));
    server->On("GET", "/jobs/3/archive", [](const Recorded&, httplib::Response& res) {
      res.status = 409;
      res.set_content("not yet", "text/plain");
    });
  }
  service.Start();
  elsewhere.Start();
  Refresher refresher{{std::string("Bearer NEW")}};
  TokenWrapper wrapper("Bearer T", refresher.Func());

  std::string written;
  // Appends, because the archive may arrive in several pieces. The returned true asks for the
  // download to go on.
  auto sink = [&written](std::string_view bytes) {
    written.append(bytes);
    return true;
  };
  // The second URL names the service. Only its origin counts for the token: /base and /jobs are
  // different paths, yet the token is sent.
  auto outcome = wrapper.Download(service.URL("/jobs/1/archive"), service.URL("/base"), sink);
  EXPECT_EQ(outcome.StatusCode(), 200);
  // On success the bytes go to the sink alone, so a large archive is not also kept in the outcome.
  EXPECT_TRUE(outcome.Body.empty());
  EXPECT_EQ(written, archive);
  EXPECT_EQ(service.Requests().back().header("Authorization"), "Bearer T");

  written.clear();
  outcome = wrapper.Download(elsewhere.URL("/jobs/1/archive"), service.URL("/base"), sink);
  EXPECT_EQ(written, archive);
  EXPECT_FALSE(elsewhere.Requests().back().has("Authorization"));

  // Another origin's 401 cannot be helped by a renewal; the token stays home.
  outcome = wrapper.Download(elsewhere.URL("/jobs/2/archive"), service.URL("/base"), sink);
  EXPECT_EQ(outcome.StatusCode(), 401);
  EXPECT_EQ(refresher.calls, 0);

  written.clear();
  outcome = wrapper.Download(service.URL("/jobs/3/archive"), service.URL("/"), sink);
  EXPECT_EQ(outcome.StatusCode(), 409);
  // An error reply takes the other route, into Body and past the sink, so its text cannot end up
  // in the stored archive.
  EXPECT_EQ(outcome.Body, "not yet");
  EXPECT_TRUE(written.empty());

  // A sink that cannot store the bytes ends the download without a reply.
  outcome = wrapper.Download(service.URL("/jobs/1/archive"), service.URL("/"),
                             [](std::string_view) { return false; });
  EXPECT_FALSE(outcome.Response);
  EXPECT_EQ(outcome.Failures.size(), 1u);
}

TEST(TokenWrapperProbe, GetWithoutTokenSendsNoAuthorization) {
  LocalServer server;
  server.On("GET", "/spec", statuses({200}));
  server.Start();
  auto outcome = GetWithoutToken(server.URL("/spec"));
  EXPECT_EQ(outcome.StatusCode(), 200);
  EXPECT_FALSE(server.Requests().at(0).has("Authorization"));
}

}  // namespace
}  // namespace plugin::api
