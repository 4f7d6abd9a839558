/*
 * Exercises the client against real HTTP servers on this machine, scripted transports and one raw
 * socket. The fixture starts a server that records what it receives, so a test sends through Do
 * and then reads back the target, headers and body that went out. Tests that count requests or
 * need a second origin start servers of their own, while those on redirect schemes and time limits
 * swap in a transport that opens no connection. Functions without a network side, such as
 * RetryAfterDelay, run over tables of cases.
 */
#include "sdk/rest/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "sdk/rest/test_server.h"

namespace sdk::rest {
namespace {

using testing::LocalServer;
using testing::Recorded;

// A record that, like a typed one, only fits a JSON object.
ReplyInto objectInto(nlohmann::json& out) {
  // Captures the target by reference, so it must outlive the returned function. A value that does
  // not fit leaves the target unchanged.
  return [&out](const nlohmann::json& value) -> Status {
    if (!value.is_object()) return Error("cannot unmarshal " + std::string(value.type_name()));
    out = value;
    return std::nullopt;
  };
}

class RestClient : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.On("POST", "/echo", [](const Recorded&, httplib::Response& res) {
      res.set_content("{\"ok\":true}", "application/json");
    });
    server_.On("GET", "/echo", [](const Recorded&, httplib::Response& res) {
      res.set_content("{\"ok\":true} trailing words", "application/json");
    });
    server_.On("GET", "/status/(\\d+)", [](const Recorded& r, httplib::Response& res) {
      // Skips the eight characters of "/status/", so "/status/401" gives 401.
      res.status = std::stoi(r.path.substr(8));
      auto at = r.target.find("body=");
      // The body runs from after "body=" to the end of the target, so it must be the last
      // parameter and percent-encoded. Without it the reply is empty.
      if (at != std::string::npos) {
        std::string body = httplib::detail::decode_url(r.target.substr(at + 5), true);
        res.set_content(body, "application/json");
      }
    });
    server_.Start();
  }

  Recorded last() {
    auto all = server_.Requests();
    EXPECT_FALSE(all.empty());
    // An EXPECT does not stop the function, so the empty list needs its own answer: back() on it
    // is undefined.
    return all.empty() ? Recorded{} : all.back();
  }

  LocalServer server_;
  Client client_;
};

TEST(RestHeaders, CanonicalKeys) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {{"content-type", "Content-Type"},
                        {"ACCEPT", "Accept"},
                        {"x-codegen-origin", "X-Codegen-Origin"},
                        {"www-authenticate", "Www-Authenticate"},
                        {"bad key", "bad key"},
                        {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.in), c.want) << c.in;

  Request r("GET", "http://h/");
  // Add keeps both values under one spelling, X-A; the second Set removes the text/plain of the
  // first.
  r.Add("x-a", "1").Add("X-A", "2").Set("accept", "text/plain").Set("ACCEPT", "text/html");
  EXPECT_EQ(r.Header(), (HeaderList{{"X-A", "1"}, {"X-A", "2"}, {"Accept", "text/html"}}));
}

TEST_F(RestClient, QueryKeepsTheURLsOwnParametersAndSortsKeys) {
  Request r("POST", server_.URL("/echo?c=3"));
  r.Query("b", "2").Query("a", "1").Query("a", "x y&z");
  auto result = client_.Do(r);
  ASSERT_FALSE(result.Err) << result.Err->Message();
  // The c=3 from the URL is sorted in with the added keys, the two values of a stay in call order,
  // a space becomes + and & becomes %26.
  EXPECT_EQ(last().target, "/echo?a=1&a=x+y%26z&b=2&c=3");
}

TEST_F(RestClient, FormFieldsAreURLEncodedWithSortedKeys) {
  Request r("POST", server_.URL("/echo"));
  r.Field("scope", "").Field("grant_type", "refresh_token").Field("refresh_token", "a+b/c=");
  auto result = client_.Do(r);
  ASSERT_FALSE(result.Err);
  Recorded got = last();
  // An empty scope is still sent, as "scope=". The + in the token must become %2B, since a bare +
  // reads as a space in a form.
  EXPECT_EQ(got.body, "grant_type=refresh_token&refresh_token=a%2Bb%2Fc%3D&scope=");
  EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(got.header("Accept"), "application/json");
}

TEST_F(RestClient, MultipartPartsEscapeNamesAndDefaultTheirType) {
  Request r("POST", server_.URL("/echo"));
  r.File("up\"load", File{"dir\\my \"spec\".yaml", "openapi: 3.0.0\n", "", ""})
      .File("up\"load", File{"b.json", "{}", "application/json", ""})
      .Field("note", "hello");
  auto result = client_.Do(r);
  ASSERT_FALSE(result.Err) << result.Err->Message();
  Recorded got = last();

  const std::string contentType = got.header("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  // The boundary is the writer's choice, so it is read from the header first. rfind with position
  // 0 tests that the text starts with the prefix.
  ASSERT_EQ(contentType.rfind(prefix, 0), 0u) << contentType;
  const std::string boundary = contentType.substr(prefix.size());
  // Two files of one field make two parts with the same name; the note follows, because Build
  // writes fields after files.
  const std::string want =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"up\\\"load\"; "
      "filename=\"dir\\\\my \\\"spec\\\".yaml\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nopenapi: 3.0.0\n"
      "\r\n--" +
      boundary +
      "\r\nContent-Disposition: form-data; name=\"up\\\"load\"; filename=\"b.json\"\r\n"
      "Content-Type: application/json\r\n\r\n{}"
      "\r\n--" +
      boundary +
      "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello"
      "\r\n--" +
      boundary + "--\r\n";
  EXPECT_EQ(got.body, want);
}

TEST_F(RestClient, CustomBodies) {
  Request text("POST", server_.URL("/echo"));
  // Not valid JSON on purpose: a string body is sent byte for byte and not checked, though it goes
  // out under the JSON type.
  text.Body(std::string("not { json"));
  ASSERT_FALSE(client_.Do(text).Err);
  EXPECT_EQ(last().body, "not { json");
  EXPECT_EQ(last().header("Content-Type"), "application/json");

  Request typed("POST", server_.URL("/echo"));
  typed.Set("content-type", "text/plain").Body(std::string("plain"));
  ASSERT_FALSE(client_.Do(typed).Err);
  EXPECT_EQ(last().header("Content-Type"), "text/plain");

  Request value("POST", server_.URL("/echo"));
  value.Body(std::string(R"({"name":"x","n":1})"));
  ASSERT_FALSE(client_.Do(value).Err);
  EXPECT_EQ(last().body, R"({"name":"x","n":1})");
  EXPECT_EQ(last().header("Content-Type"), "application/json");
}

TEST_F(RestClient, ErrorRepliesFillTheErrorRecordOrBecomeErrorResponse) {
  const std::string body = R"({"error":"invalid-token","error_description":"expired"})";
  const std::string url =
      server_.URL("/status/401?body=" + httplib::detail::encode_query_param(body));

  nlohmann::json errorRecord;
  // The record fits, so Err stays empty in spite of the 401; the status is what tells the caller
  // of the failure.
  auto filled = client_.Do(Request("GET", url), {}, objectInto(errorRecord));
  EXPECT_FALSE(filled.Err);
  ASSERT_TRUE(filled.Reply);
  EXPECT_EQ(filled.Reply->StatusCode, 401);
  EXPECT_EQ(errorRecord["error_description"], "expired");

  auto plain = client_.Do(Request("GET", url));
  ASSERT_TRUE(plain.Err);
  EXPECT_EQ(plain.Err->Message(), "Error response from server. Status code: 401; message: " + body);

  nlohmann::json unused;
  // An empty body is never given to the record function, so the message ends after its colon.
  auto empty = client_.Do(Request("GET", server_.URL("/status/401")), {}, objectInto(unused));
  ASSERT_TRUE(empty.Err);
  EXPECT_EQ(empty.Err->Message(), "Error response from server. Status code: 401; message: ");

  // The body decodes to [1,2], which is valid JSON but no object, so objectInto refuses it and the
  // raw text is reported instead.
  auto notAnObject = client_.Do(Request("GET", server_.URL("/status/500?body=%5B1%2C2%5D")), {},
                                objectInto(unused));
  ASSERT_TRUE(notAnObject.Err);
  EXPECT_EQ(notAnObject.Err->Message(),
            "Error response from server. Status code: 500; message: [1,2]");
}

TEST_F(RestClient, SuccessReplies) {
  nlohmann::json record;
  auto empty = client_.Do(Request("GET", server_.URL("/status/200")), objectInto(record));
  ASSERT_TRUE(empty.Err);
  EXPECT_EQ(empty.Err->Message(), "empty response body");

  // Only the first JSON value of the body is read.
  auto first = client_.Do(Request("GET", server_.URL("/echo")), objectInto(record));
  EXPECT_FALSE(first.Err);
  EXPECT_EQ(record, nlohmann::json({{"ok", true}}));

  auto garbage =
      client_.Do(Request("GET", server_.URL("/status/200?body=%3Chtml%3E")), objectInto(record));
  ASSERT_TRUE(garbage.Err);
  EXPECT_EQ(garbage.Reply->StatusCode, 200);
}

// A reply that would build far more than any token or error record (deeply
// nested, or a few MiB of empty arrays that cost gigabytes once parsed) is
// refused before anything is built; the record is not touched.
TEST_F(RestClient, RepliesThatWouldBuildTooMuchAreRefusedUnread) {
  // Makes 300001 empty arrays in an outer one, 300002 values in about 900 KB, which is over the
  // 262144 allowed.
  std::string amplified = "[";
  for (int i = 0; i < 300000; ++i) amplified += "[],";
  amplified += "[]]";
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  server_.On("GET", "/amplified", [&](const Recorded&, httplib::Response& res) {
    res.set_content(amplified, "application/json");
  });
  server_.On("GET", "/deep", [&](const Recorded&, httplib::Response& res) {
    res.set_content(deep, "application/json");
  });
  struct Case {
    const char* path;
    const char* error;
  } cases[] = {{"/amplified", "invalid JSON: more than 262144 values"},
               {"/deep", "invalid JSON: nested deeper than 512 levels"}};
  for (const auto& c : cases) {
    nlohmann::json record = "untouched";
    // Shows that respV was not called at all, which an unchanged record alone would not prove.
    bool filled = false;
    auto result =
        client_.Do(Request("GET", server_.URL(c.path)), [&](const nlohmann::json&) -> Status {
          filled = true;
          return std::nullopt;
        });
    ASSERT_TRUE(result.Err) << c.path;
    EXPECT_EQ(result.Err->Message(), c.error);
    EXPECT_FALSE(filled) << c.path;
  }
}

TEST_F(RestClient, DefaultHeadersFillOnlyWhatTheRequestLacks) {
  Client client;
  // A lower-case name and a repeated one: the first must replace the JSON Accept, the second must
  // go out with both values.
  client.DefaultHeader = {{"accept", "application/vnd.x+json"}, {"X-Trace", "a"}, {"X-Trace", "b"}};

  ASSERT_FALSE(client.Do(Request("POST", server_.URL("/echo"))).Err);
  Recorded got = last();
  EXPECT_EQ(got.header("Accept"), "application/vnd.x+json");
  EXPECT_EQ(got.headers.count("X-Trace"), 2u);
  EXPECT_EQ(got.header("Content-Type"), "application/json");

  Request own("POST", server_.URL("/echo"));
  own.Set("Accept", "text/csv");
  ASSERT_FALSE(client.Do(own).Err);
  EXPECT_EQ(last().header("Accept"), "text/csv");
  EXPECT_EQ(last().headers.count("Accept"), 1u);
}

TEST_F(RestClient, TransportAndBuildFailuresComeBackAsTheyAre) {
  // Nothing listens on this port, so no reply exists and Reply stays empty, unlike an error
  // status, which fills it.
  auto dead =
      client_.Do(Request("GET", "http://127.0.0.1:" + std::to_string(testing::DeadPort()) + "/"));
  EXPECT_FALSE(dead.Reply);
  ASSERT_TRUE(dead.Err);
  EXPECT_NE(dead.Err->Message().find("Get \"http://127.0.0.1:"), std::string::npos);

  auto noHost = client_.Do(Request("POST", "/oauth/token"));
  EXPECT_FALSE(noHost.Reply);
  EXPECT_TRUE(noHost.Err);

  // The port is not a number, so adding the query fails and the message quotes the URL without
  // "?a=1".
  Request badURL("GET", "http://h:port/");
  badURL.Query("a", "1");
  auto parsed = client_.Do(badURL);
  ASSERT_TRUE(parsed.Err);
  EXPECT_EQ(parsed.Err->Message().rfind("parse \"http://h:port/\"", 0), 0u);
}

TEST(RetryAfter, SecondsDatesCapAndDefault) {
  RetryPolicy policy;
  // A fixed clock reading makes the date cases exact: 08:49:42 is 5 s later and gives 5000 ms.
  const auto now = std::chrono::system_clock::from_time_t(784111777);  // Sun, 06 Nov 1994 08:49:37
  using std::chrono::milliseconds;
  struct Case {
    const char* value;
    milliseconds want;
  };
  // With the default policy the cap is 30000 ms and the fallback 2000 ms, so 120 s is cut and
  // "soon" waits 2 s.
  const Case cases[] = {{"1", milliseconds(1000)},
                        {" 7 ", milliseconds(7000)},
                        {"", milliseconds(2000)},
                        {"soon", milliseconds(2000)},
                        {"120", milliseconds(30000)},
                        {"99999999999999", milliseconds(30000)},
                        {"Sun, 06 Nov 1994 08:49:42 GMT", milliseconds(5000)},
                        {"Sun, 06 Nov 1994 08:49:30 GMT", milliseconds(0)},
                        {"Mon, 07 Nov 1994 08:49:37 GMT", milliseconds(30000)},
                        // Past what the clock can hold in nanoseconds: still the cap.
                        {"Fri, 12 Apr 2262 00:00:00 GMT", milliseconds(30000)},
                        {"Fri, 31 Dec 9999 23:59:59 GMT", milliseconds(30000)},
                        // Long gone, before the clock's range: no wait.
                        {"Thu, 01 Jan 1600 00:00:00 GMT", milliseconds(0)},
                        {"Sun, 06 Nov 1994 08:49:37 GMT", milliseconds(0)}};
  for (const auto& c : cases) EXPECT_EQ(RetryAfterDelay(c.value, policy, now), c.want) << c.value;
}

// 429 is answered by waiting and sending the same request again, at most
// three times; nothing else is retried.
TEST(RestClientRetry, TooManyRequestsIsRetriedAfterTheWait) {
  LocalServer server_;
  Client client_;
  std::atomic<int> calls{0};
  server_.On("POST", "/busy", [&calls](const Recorded&, httplib::Response& res) {
    if (++calls < 2) {
      res.status = 429;
      res.set_header("Retry-After", "1");
      return;
    }
    res.set_content("{\"ok\":true}", "application/json");
  });
  server_.On("POST", "/always-busy", [](const Recorded&, httplib::Response& res) {
    res.status = 429;
    res.set_header("Retry-After", "0");
  });
  server_.On("POST", "/down", [](const Recorded&, httplib::Response& res) { res.status = 503; });
  server_.Start();

  const auto start = std::chrono::steady_clock::now();
  auto result = client_.Send(Request("POST", server_.URL("/busy")).Body(std::string("same")));
  ASSERT_TRUE(result) << result.error().Message();
  EXPECT_EQ(result->StatusCode, 200);
  // A lower bound alone: the wait takes at least the second asked for, and a slow machine may add
  // to it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  auto busy = server_.Requests();
  ASSERT_EQ(busy.size(), 2u);
  EXPECT_EQ(busy[0].body, busy[1].body);

  auto gaveUp = client_.Send(Request("POST", server_.URL("/always-busy")));
  ASSERT_TRUE(gaveUp);
  // When the retries are used up, Send returns the last 429 as a reply, not as an error.
  EXPECT_EQ(gaveUp->StatusCode, 429);
  auto down = client_.Send(Request("POST", server_.URL("/down")));
  ASSERT_TRUE(down);
  EXPECT_EQ(down->StatusCode, 503);
  // 2 for /busy, 1 + 3 for /always-busy, 1 for /down.
  EXPECT_EQ(server_.Requests().size(), 7u);
}

// A request that must stay with its origin refuses a redirect elsewhere,
// https to http included, and sends nothing there.
TEST(RestClientRedirects, SameOriginOnlyRefusesOtherOrigins) {
  // Listens on another port, which is enough to make it another origin. Declared before home,
  // whose handler refers to it, so it is destroyed later.
  LocalServer elsewhere;
  elsewhere.On("POST", "/collect",
               [](const Recorded&, httplib::Response& res) { res.status = 200; });
  elsewhere.Start();
  LocalServer home;
  home.On("POST", "/away", [&elsewhere](const Recorded&, httplib::Response& res) {
    // 307 repeats the POST with its form, so a followed redirect would carry the refresh token to
    // the other server.
    res.status = 307;
    res.set_header("Location", elsewhere.URL("/collect"));
  });
  home.On("POST", "/near", [](const Recorded&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "/token");
  });
  home.On("POST", "/token", [](const Recorded&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  home.Start();

  Client client;
  auto policy = SameOriginOnly(DefaultRedirects());
  auto away = client.Send(
      Request("POST", home.URL("/away")).Field("refresh_token", "secret").Follow(policy));
  ASSERT_FALSE(away);
  EXPECT_NE(away.error().Message().find("another origin"), std::string::npos);
  EXPECT_TRUE(elsewhere.Requests().empty());

  auto near = client.Send(
      Request("POST", home.URL("/near")).Field("refresh_token", "secret").Follow(policy));
  ASSERT_TRUE(near) << near.error().Message();
  EXPECT_EQ(near->StatusCode, 200);
  // The form arrives again at /token because a 307 does not change the method, so Redirect keeps
  // the payload.
  EXPECT_EQ(home.Requests().back().body, "refresh_token=secret");
}

// Answers every request with a redirect to `location`; keeps the URLs asked for.
struct RedirectingTransport : Transport {
  std::string location;
  std::vector<std::string> urls;
  Result<Reply> Send(const Request& request) override {
    urls.push_back(request.URL());
    Reply reply;
    // A redirect without end: only the scheme check or the redirect limit stops the client here.
    reply.Head.StatusCode = 302;
    reply.Head.Header = {{"Location", location}};
    return reply;
  }
};

// A redirect is followed only to http and https, whatever the transport
// would do with another scheme: the follow-up is never handed to it.
TEST(RestClientRedirects, OnlyHTTPAndHTTPSAreFollowed) {
  struct Case {
    const char* location;
    const char* refused;  // the scheme named in the failure; null: followed
  };
  // Upper-case schemes are in the list because the comparison ignores case: FILE is refused under
  // the name file, and HTTPS is followed.
  const Case cases[] = {{"gopher://127.0.0.1:6379/_SET%20k%20v", "gopher"},
                        {"FILE:///etc/passwd", "file"},
                        {"dict://127.0.0.1:11211/stats", "dict"},
                        {"ftp://127.0.0.1/x", "ftp"},
                        {"HTTPS://127.0.0.1:1/next", nullptr},
                        {"http://127.0.0.1:2/next", nullptr},
                        {"/relative", nullptr}};
  for (const auto& c : cases) {
    RedirectingTransport transport;
    transport.location = c.location;
    Client client;
    client.HTTPClient = &transport;
    RedirectPolicy policy = DefaultRedirects();
    policy.MaxRedirects = 2;
    auto result = client.Send(Request("GET", "http://127.0.0.1:1/start").Follow(policy));
    // Even the followed cases fail, since the transport keeps redirecting; the number of URLs and
    // the message tell the two outcomes apart.
    ASSERT_FALSE(result) << c.location;
    const std::string& text = result.error().Message();
    if (c.refused) {
      EXPECT_EQ(transport.urls.size(), 1u) << c.location;
      EXPECT_NE(text.find("unsupported protocol scheme \"" + std::string(c.refused) + "\""),
                std::string::npos)
          << text;
    } else {
      EXPECT_EQ(transport.urls.size(), 3u) << c.location;
      EXPECT_NE(text.find("stopped after 2 redirects"), std::string::npos) << text;
    }
  }
}

// The host's setting read into limits: seconds above 0 replace both.
TEST(TimeLimits, FromTheHostSetting) {
  struct Case {
    int seconds;
    long connect;
    long stall;
  };
  // For 0 and below, the standard limits of 30 s to connect and 120 s of stall stay.
  const Case cases[] = {{0, 30, 120}, {-5, 30, 120}, {1, 1, 1}, {2, 2, 2}, {600, 600, 600}};
  for (const auto& c : cases) {
    const TimeLimits limits = TimeLimits::FromHTTPTimeout(c.seconds);
    EXPECT_EQ(limits.Connect.count(), c.connect) << c.seconds;
    EXPECT_EQ(limits.Stall.count(), c.stall) << c.seconds;
  }
}

// Answers a scripted series of replies and keeps the limits each exchange
// was handed to the transport with.
struct LimitsTransport : Transport {
  std::vector<Reply> replies;
  std::vector<TimeLimits> seen;
  Result<Reply> Send(const Request& request) override {
    seen.push_back(request.Limits());
    // Counted by what was seen, so the first exchange takes reply 0; at() throws if the client
    // sends more often than scripted.
    Reply reply = replies.at(seen.size() - 1);
    return reply;
  }
};

// Every exchange of a client carries the client's limits, whatever the
// request carried: the first, a redirect's follow-up and a 429's retry, for
// a built request and one built by the client, through Send and through Do.
TEST(RestClientLimits, EveryExchangeCarriesTheClientsLimits) {
  // The script runs a redirect, a 429 and a success, which makes three exchanges out of one call.
  // Retry-After is 0 to save the wait.
  Reply moved;
  moved.Head.StatusCode = 302;
  moved.Head.Header = {{"Location", "/next"}};
  Reply busy;
  busy.Head.StatusCode = 429;
  busy.Head.Header = {{"Retry-After", "0"}};
  Reply done;
  done.Head.StatusCode = 200;
  done.Head.Body = "{}";

  TimeLimits own;
  own.Connect = std::chrono::seconds(7);
  own.Stall = std::chrono::seconds(9);
  const TimeLimits other = TimeLimits::FromHTTPTimeout(3);

  Request plain("GET", "http://127.0.0.1:1/start");
  // Send adds no redirect rule of its own, so without this the script would stop at the 302.
  plain.Follow(DefaultRedirects());
  // Already built, but with other limits, so Send has to build it again to apply the client's.
  auto prebuilt = Request(plain).Within(other).Build();
  ASSERT_TRUE(prebuilt);
  const Request* requests[] = {&plain, &*prebuilt};
  for (const Request* request : requests) {
    for (bool viaDo : {false, true}) {
      // New for each run, since seen also serves as the position in the script.
      LimitsTransport transport;
      transport.replies = {moved, busy, done};
      Client client;
      client.HTTPClient = &transport;
      client.Limits = own;
      if (viaDo) {
        EXPECT_FALSE(client.Do(*request).Err);
      } else {
        EXPECT_TRUE(client.Send(*request));
      }
      ASSERT_EQ(transport.seen.size(), 3u) << viaDo;
      for (const TimeLimits& limits : transport.seen) EXPECT_EQ(limits, own) << viaDo;
    }
  }
}

// One connection: an error reply that promises more body than it sends.
TEST(RestClientRead, ABrokenErrorBodyIsAReadFailure) {
  testing::RawListener listener;
  // Takes one connection, reads the request, answers and closes, so the client sees the end long
  // before the promised length.
  std::thread peer([&listener] {
    int connection = listener.Accept();
    char buffer[4096];
    (void)!read(connection, buffer, sizeof buffer);
    // Promises 100 bytes and sends the 5 of "short"; the write below leaves out the terminating
    // null.
    const char reply[] = "HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\nshort";
    (void)!write(connection, reply, sizeof reply - 1);
    close(connection);
  });

  Client client;
  auto result = client.Do(Request("GET", listener.URL()));
  // Joined before the assertions: an ASSERT that returned early would destroy a thread object
  // still joinable, which ends the program.
  peer.join();
  ASSERT_TRUE(result.Err);
  EXPECT_EQ(result.Err->Message().rfind("Error reading response: ", 0), 0u)
      << result.Err->Message();
  // The head arrived whole, so the status is reported beside the read failure.
  ASSERT_TRUE(result.Reply);
  EXPECT_EQ(result.Reply->StatusCode, 500);
}

}  // namespace
}  // namespace sdk::rest
