#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "sdk/rest/curl_checks.h"
#include "sdk/rest/test_server.h"
#include "sdk/rest/transport.h"

namespace sdk::rest {
namespace {

using testing::LocalServer;
using testing::Recorded;

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantle-rest-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What one exchange gave: the reply when a head arrived, and the failure.
struct Exchange {
  std::optional<Response> Reply;
  Status Failure;
  bool ok() const { return Reply.has_value() && !Failure; }
};

Exchange send(Request request) {
  if (!request.TimeLimit()) request.Timeout(std::chrono::seconds(20));
  auto built = request.Build();
  if (!built) return {std::nullopt, built.error()};
  Result<Reply> reply = DefaultTransport().Send(*built);
  if (!reply) return {std::nullopt, reply.error()};
  return {std::move(reply->Head), reply->Broken};
}

// Shuts down the server's end of the connection from `clientPort` to
// `serverPort` (both ends live in this process, so the pair tells them apart).
void closeServerEnd(int serverPort, int clientPort) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (fd <= 2 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        local.sin_family != AF_INET ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      continue;
    }
    if (ntohs(local.sin_port) == serverPort && ntohs(peer.sin_port) == clientPort) {
      shutdown(fd, SHUT_RDWR);
    }
  }
  closedir(dir);
}

// Answers with `body`, then, 200 ms later and on the same connection, writes
// `stray` unasked (and closes the connection when `close` is set).
void replyThenStray(LocalServer& server, const Recorded& request, httplib::Response& res,
                    std::string body, std::string stray, bool close) {
  auto text = std::make_shared<std::string>(std::move(body));
  auto extra = std::make_shared<std::string>(std::move(stray));
  const int port = server.Port(), client = request.remotePort;
  res.set_content_provider(text->size(), "text/plain",
                           [=](size_t, size_t, httplib::DataSink& sink) {
                             if (!sink.write(text->data(), text->size())) return false;
                             std::this_thread::sleep_for(std::chrono::milliseconds(200));
                             sink.write(extra->data(), extra->size());
                             if (close) closeServerEnd(port, client);
                             return true;
                           });
}

// Bytes that a server sends on an idle kept connection (a proxy's 408 before
// it hangs up, a reply sent twice) are no reply to the next request: that
// goes out once, whole, on a new connection, and gets its own reply. `server`
// is not started yet; `reused`: whether a connection serves more than one
// request.
void strayBytesAreNoReply(LocalServer& server, bool reused = true) {
  const std::string stray401 = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\n{}";
  const std::string stray408 =
      "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* name;
    std::string stray;
    bool close;
  };
  const Case cases[] = {{"a stray 401", stray401, false},
                        {"a stray 408, then the close", stray408, true},
                        {"the close alone", "", true},
                        {"a few bytes", "garbage", false}};
  TempDir dir;
  const std::string upload(300000, 'u');
  std::ofstream(dir.path() / "upload.bin", std::ios::binary) << upload;

  const Case* current = nullptr;
  server.On("GET", "/first", [&](const Recorded& request, httplib::Response& res) {
    replyThenStray(server, request, res, "first", current->stray, current->close);
  });
  server.On("POST", "/second", [](const Recorded& request, httplib::Response& res) {
    res.set_content("second " + std::to_string(request.body.size()), "text/plain");
  });
  server.Start();

  for (const auto& c : cases) {
    current = &c;
    const size_t before = server.Requests().size();
    Exchange first = send(Request("GET", server.URL("/first")));
    ASSERT_TRUE(first.ok()) << c.name;
    EXPECT_EQ(first.Reply->Body, "first") << c.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    // A body read from a file while it is sent: nothing of it may be spent.
    Request second("POST", server.URL("/second"));
    second.File("file", {.Name = "upload.bin",
                         .Content = "",
                         .Type = "",
                         .Path = (dir.path() / "upload.bin").string()});
    Exchange exchange = send(second);
    ASSERT_TRUE(exchange.ok()) << c.name << ": "
                               << (exchange.Failure ? exchange.Failure->Message() : "");
    EXPECT_EQ(exchange.Reply->StatusCode, 200) << c.name;
    auto got = server.Requests();
    ASSERT_EQ(got.size(), before + 2) << c.name;
    EXPECT_EQ(got.back().method, "POST") << c.name;
    EXPECT_NE(got.back().body.find(upload), std::string::npos) << c.name;
    EXPECT_EQ(exchange.Reply->Body, "second " + std::to_string(got.back().body.size())) << c.name;
    EXPECT_NE(got.back().remotePort, got[before].remotePort) << c.name;

    // The new connection is kept as any other.
    Exchange third = send(Request("POST", server.URL("/second")).Body(std::string("x")));
    ASSERT_TRUE(third.ok()) << c.name;
    EXPECT_EQ(third.Reply->Body, "second 1") << c.name;
    got = server.Requests();
    ASSERT_EQ(got.size(), before + 3) << c.name;
    EXPECT_EQ(got.back().remotePort == got[before + 1].remotePort, reused) << c.name;
  }
}

TEST(CurlTransport, StrayBytesOnAnIdleConnectionAreNoReply) {
  LocalServer server;
  strayBytesAreNoReply(server);
}

TEST(CurlTransport, SendsExactlyTheGivenRequest) {
  LocalServer server;
  server.On("POST", "/echo", [](const Recorded&, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Reply", "yes");
    res.set_content("made", "text/plain");
  });
  server.Start();

  const std::string body("{\"k\":\"v\"}\0tail", 14);
  Request request("POST", server.URL("/echo?a=1"));
  request.Add("Content-Type", "application/json").Add("x-multi", "1").Add("X-Multi", "2");
  request.Body(body);
  Exchange exchange = send(request);

  ASSERT_TRUE(exchange.ok()) << exchange.Failure->Message();
  EXPECT_EQ(exchange.Reply->StatusCode, 201);
  EXPECT_EQ(exchange.Reply->Get("x-reply"), "yes");
  EXPECT_EQ(exchange.Reply->Body, "made");

  auto got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "/echo?a=1");
  EXPECT_EQ(got[0].body, body);
  EXPECT_EQ(got[0].header("Content-Type"), "application/json");
  EXPECT_EQ(got[0].headers.count("X-Multi"), 2u);
  EXPECT_FALSE(got[0].has("Expect"));
  // Connections are kept for the next request.
  EXPECT_NE(got[0].header("Connection"), "close");
}

TEST(CurlTransport, MethodsAndEmptyBodies) {
  LocalServer server;
  for (const char* method : {"GET", "POST", "DELETE"}) {
    server.On(method, "/m", [](const Recorded&, httplib::Response& res) { res.status = 204; });
  }
  server.Start();

  for (const char* method : {"GET", "POST", "DELETE"}) {
    Exchange exchange = send(Request(method, server.URL("/m")));
    ASSERT_TRUE(exchange.ok()) << method;
    EXPECT_EQ(exchange.Reply->StatusCode, 204);
  }
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_FALSE(got[0].has("Content-Type"));
  EXPECT_EQ(got[1].method, "POST");
  EXPECT_EQ(got[1].header("Content-Length"), "0");
  // No body means no invented form content type either.
  EXPECT_FALSE(got[1].has("Content-Type"));
  EXPECT_EQ(got[2].method, "DELETE");
}

// A file in the body is read while it is sent, between bytes held in memory.
TEST(CurlTransport, SendsFilesFromDiskBetweenPiecesInMemory) {
  LocalServer server;
  server.On("POST", "/up", [](const Recorded&, httplib::Response& res) { res.status = 200; });
  server.Start();
  TempDir dir;
  const std::string content(2 * 1024 * 1024 + 3, 'f');
  std::ofstream(dir.path() / "spec.yaml", std::ios::binary) << content;

  Request request("POST", server.URL("/up"));
  request.File("file", {.Name = "spec.yaml",
                        .Content = "",
                        .Type = "",
                        .Path = (dir.path() / "spec.yaml").string()});
  auto built = request.Build();
  ASSERT_TRUE(built) << built.error().Message();
  EXPECT_EQ(built->Content().Pieces().size(), 3u);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<Reply> reply = DefaultTransport().Send(*built);
    ASSERT_TRUE(reply) << reply.error().Message();
    EXPECT_EQ(reply->Head.StatusCode, 200);
  }
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].body, got[1].body);
  EXPECT_NE(
      got[0].body.find("filename=\"spec.yaml\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                       content + "\r\n--"),
      std::string::npos);
  EXPECT_EQ(got[0].header("Content-Length"), std::to_string(got[0].body.size()));
}

TEST(CurlTransport, NeverFollowsARedirectItself) {
  LocalServer server;
  server.On("GET", "/from", [](const Recorded&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/to");
  });
  server.On("GET", "/to", [](const Recorded&, httplib::Response& res) { res.status = 200; });
  server.Start();

  Exchange exchange = send(Request("GET", server.URL("/from")));
  ASSERT_TRUE(exchange.ok());
  EXPECT_EQ(exchange.Reply->StatusCode, 302);
  EXPECT_EQ(exchange.Reply->Get("Location"), "/to");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(CurlTransport, IgnoresProxySettingsOfTheEnvironment) {
  LocalServer server;
  server.On("GET", "/direct", [](const Recorded&, httplib::Response& res) {
    res.set_content("direct", "text/plain");
  });
  server.Start();

  const std::string deadProxy = "http://127.0.0.1:" + std::to_string(testing::DeadPort());
  ScopedEnv a("http_proxy", deadProxy);
  ScopedEnv b("HTTPS_PROXY", deadProxy);
  ScopedEnv c("ALL_PROXY", deadProxy);
  ScopedEnv d("all_proxy", deadProxy);
  ScopedEnv e("NO_PROXY", "");
  ScopedEnv f("no_proxy", "");

  Exchange exchange = send(Request("GET", server.URL("/direct")));
  ASSERT_TRUE(exchange.ok()) << exchange.Failure->Message();
  EXPECT_EQ(exchange.Reply->Body, "direct");
}

TEST(CurlTransport, StreamsChosenBodiesToTheSink) {
  const std::string big(3 * 1024 * 1024 + 7, 'z');
  LocalServer server;
  server.On("GET", "/big", [&big](const Recorded&, httplib::Response& res) {
    res.set_content(big, "application/zip");
  });
  server.On("GET", "/missing", [](const Recorded&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  server.Start();

  std::string streamed;
  size_t pieces = 0;
  auto sink = [&](std::string_view bytes) {
    streamed.append(bytes);
    ++pieces;
    return true;
  };
  auto when = [](const Response& head) { return head.StatusCode == 200; };

  Exchange exchange = send(Request("GET", server.URL("/big")).StreamTo(sink, when));
  ASSERT_TRUE(exchange.ok());
  EXPECT_TRUE(exchange.Reply->Body.empty());
  EXPECT_EQ(streamed, big);
  EXPECT_GT(pieces, 1u);

  streamed.clear();
  exchange = send(Request("GET", server.URL("/missing")).StreamTo(sink, when));
  ASSERT_TRUE(exchange.ok());
  EXPECT_EQ(exchange.Reply->StatusCode, 404);
  EXPECT_EQ(exchange.Reply->Body, "not here");
  EXPECT_TRUE(streamed.empty());
}

// A body that only the peer's close ends cannot show a cut in its framing:
// the request's own look at what the sink took decides whether it is whole,
// and a body that is not breaks off as a cut one does. A body with a length
// or chunks, and a reply the sink does not take, never ask.
TEST(CurlTransport, ABodyEndedByTheCloseIsWholeOnlyWhenTheSinkSaysSo) {
  struct Case {
    const char* name;
    std::string reply;  // as written on the wire, then the connection closes
    bool asked;
  };
  const Case cases[] = {
      {"HTTP/1.1, neither length nor chunks", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nPK body",
       true},
      {"HTTP/1.0 without length", "HTTP/1.0 200 OK\r\n\r\nPK body", true},
      {"no body at all", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", true},
      {"a length", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nPK body", false},
      {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\nPK body\r\n0\r\n\r\n",
       false},
      {"a reply the sink does not take",
       "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\nmissing", false},
  };
  for (const Case& c : cases) {
    for (const bool whole : {true, false}) {
      testing::RawListener listener;
      std::thread peer([&listener, &c] {
        const int connection = listener.Accept();
        char buffer[4096];
        (void)!read(connection, buffer, sizeof buffer);
        (void)!write(connection, c.reply.data(), c.reply.size());
        close(connection);
      });
      std::string streamed;
      int asked = 0;
      Exchange exchange = send(Request("GET", listener.URL())
                                   .StreamTo(
                                       [&streamed](std::string_view bytes) {
                                         streamed.append(bytes);
                                         return true;
                                       },
                                       [](const Response& head) { return head.StatusCode == 200; },
                                       [&asked, whole] {
                                         ++asked;
                                         return whole;
                                       }));
      peer.join();

      const std::string what = std::string(c.name) + (whole ? ", whole" : ", not whole");
      EXPECT_EQ(asked, c.asked ? 1 : 0) << what;
      ASSERT_TRUE(exchange.Reply) << what;
      if (c.asked && !whole) {
        ASSERT_TRUE(exchange.Failure) << what;
        EXPECT_EQ(
            exchange.Failure->Message(),
            "Get \"" + listener.URL() + "\": transfer closed with outstanding read data remaining")
            << what;
      } else {
        EXPECT_FALSE(exchange.Failure) << what << ": " << exchange.Failure->Message();
      }
      if (exchange.Reply->StatusCode == 200) {
        EXPECT_EQ(streamed, c.reply.find("PK body") == std::string::npos ? "" : "PK body") << what;
      }
    }
  }
}

TEST(CurlTransport, ASinkThatRefusesEndsTheExchange) {
  LocalServer server;
  server.On("GET", "/data", [](const Recorded&, httplib::Response& res) {
    res.set_content(std::string(100000, 'd'), "application/octet-stream");
  });
  server.Start();

  Exchange exchange =
      send(Request("GET", server.URL("/data")).StreamTo([](std::string_view) { return false; }));
  EXPECT_FALSE(exchange.ok());
  ASSERT_TRUE(exchange.Failure);
  ASSERT_TRUE(exchange.Reply);
  EXPECT_EQ(exchange.Reply->StatusCode, 200);
}

// A reply held in memory has a ceiling; one read only for its status is not
// read at all.
TEST(CurlTransport, BodyLimitAndStatusOnly) {
  LocalServer server;
  server.On("GET", "/big", [](const Recorded&, httplib::Response& res) {
    res.set_content(std::string(3 * 1024 * 1024, 'b'), "application/json");
  });
  server.Start();

  Exchange limited = send(Request("GET", server.URL("/big")).LimitBody(1024 * 1024));
  ASSERT_TRUE(limited.Failure);
  EXPECT_NE(limited.Failure->Message().find("larger than 1 MiB"), std::string::npos)
      << limited.Failure->Message();
  EXPECT_LE(limited.Reply->Body.size(), 1024u * 1024);

  Exchange head = send(Request("GET", server.URL("/big")).StopAtHead());
  ASSERT_TRUE(head.ok()) << head.Failure->Message();
  EXPECT_EQ(head.Reply->StatusCode, 200);
  EXPECT_TRUE(head.Reply->Body.empty());
}

// A request read for its status keeps its connection when the reply's body
// is short and announced: the body is read and dropped, and the next request
// goes on the same connection. A long body still ends the exchange at once.
TEST(CurlTransport, StatusOnlyKeepsTheConnectionAfterAShortBody) {
  LocalServer server;
  server.On("GET", "/short", [](const Recorded&, httplib::Response& res) {
    res.set_content(std::string(2000, 's'), "application/json");
  });
  server.On("GET", "/big", [](const Recorded&, httplib::Response& res) {
    res.set_content(std::string(3 * 1024 * 1024, 'b'), "application/json");
  });
  server.On("GET", "/next", [](const Recorded&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  server.Start();

  struct Case {
    const char* path;
    bool reused;
  } cases[] = {{"/short", true}, {"/big", false}};
  for (const auto& c : cases) {
    Exchange head = send(Request("GET", server.URL(c.path)).StopAtHead());
    ASSERT_TRUE(head.ok()) << c.path << ": " << head.Failure->Message();
    EXPECT_EQ(head.Reply->StatusCode, 200) << c.path;
    EXPECT_TRUE(head.Reply->Body.empty()) << c.path;
    ASSERT_TRUE(send(Request("GET", server.URL("/next"))).ok()) << c.path;
    auto got = server.Requests();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2].remotePort == got.back().remotePort, c.reused) << c.path;
  }
}

// A short body that is announced but never comes holds the status back only
// briefly: the reply is its head.
TEST(CurlTransport, StatusOnlyIsNotHeldByAnAnnouncedBodyThatNeverComes) {
  testing::RawListener listener;
  std::atomic<bool> done{false};
  std::thread peer([&listener, &done] {
    int connection = listener.Accept();
    char buffer[4096];
    (void)!read(connection, buffer, sizeof buffer);
    const char reply[] = "HTTP/1.1 204 No Content\r\nContent-Length: 100\r\n\r\n";
    (void)!write(connection, reply, sizeof reply - 1);
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    close(connection);
  });
  const auto started = std::chrono::steady_clock::now();
  Exchange head =
      send(Request("GET", listener.URL()).StopAtHead().Timeout(std::chrono::seconds(30)));
  const auto took = std::chrono::steady_clock::now() - started;
  done = true;
  peer.join();
  ASSERT_TRUE(head.ok()) << head.Failure->Message();
  EXPECT_EQ(head.Reply->StatusCode, 204);
  // Not the whole time limit: the wait for the body is cut short.
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(CurlTransport, FailuresNameTheRequestAndNoSecret) {
  Exchange exchange = send(Request(
      "GET", "http://user:hunter2@127.0.0.1:" + std::to_string(testing::DeadPort()) + "/x"));
  ASSERT_FALSE(exchange.Reply);
  ASSERT_TRUE(exchange.Failure);
  const std::string& text = exchange.Failure->Message();
  EXPECT_EQ(text.rfind("Get \"http://redacted@127.0.0.1:", 0), 0u) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;

  EXPECT_FALSE(send(Request("GET", "file:///etc/passwd")).Reply);

  // A header value cannot smuggle a second header onto the wire.
  exchange = send(Request("GET", "http://127.0.0.1:1/").Add("X-A", "1\r\nInjected: yes"));
  ASSERT_TRUE(exchange.Failure);
  EXPECT_NE(exchange.Failure->Message().find("invalid header"), std::string::npos);
}

// The scheme is checked before libcurl sees the URL: only http and https, in
// any letter case. A refused URL reaches no server and says why.
TEST(CurlTransport, OnlyHTTPAndHTTPSAreSent) {
  LocalServer server;
  server.On("GET", ".*",
            [](const Recorded&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.Start();
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());
  struct Case {
    std::string url;
    const char* refused;  // the scheme named in the failure; null: sent
  };
  const Case cases[] = {{"http://" + hostPort + "/a", nullptr},
                        {"HTTP://" + hostPort + "/b", nullptr},
                        {"gopher://" + hostPort + "/_SET%20k%20v", "gopher"},
                        {"file:///etc/passwd", "file"},
                        {"ftp://" + hostPort + "/c", "ftp"},
                        {"dict://" + hostPort + "/d", "dict"},
                        {"GOPHER://" + hostPort + "/_x", "gopher"},
                        {hostPort + "/e", ""},
                        {"//" + hostPort + "/f", ""}};
  for (const auto& c : cases) {
    const size_t before = server.Requests().size();
    Request request("GET", c.url);
    Result<Reply> reply = DefaultTransport().Send(request);
    if (c.refused == nullptr) {
      ASSERT_TRUE(reply) << c.url << ": " << reply.error().Message();
      EXPECT_EQ(reply->Head.Body, "ok");
      EXPECT_EQ(server.Requests().size(), before + 1) << c.url;
      continue;
    }
    ASSERT_FALSE(reply) << c.url;
    EXPECT_EQ(reply.error().Message(),
              "Get \"" + c.url + "\": unsupported protocol scheme \"" + c.refused + "\"");
    EXPECT_EQ(server.Requests().size(), before) << c.url;
  }
  // Upper-case https is https: the connection fails on TLS, not on the scheme.
  Exchange secure = send(Request("GET", "HTTPS://" + hostPort + "/g"));
  ASSERT_TRUE(secure.Failure);
  EXPECT_EQ(secure.Failure->Message().find("unsupported"), std::string::npos)
      << secure.Failure->Message();
}

// Names the options set while the hook is in place; `fault` tells what the
// hook answers for each.
class OptionScript {
 public:
  explicit OptionScript(std::function<detail::OptionFault(std::string_view)> fault) {
    detail::SetOptionHookForTesting([this, fault](std::string_view name) {
      std::lock_guard lock(mutex_);
      set_.emplace_back(name);
      return fault(name);
    });
  }
  ~OptionScript() { detail::SetOptionHookForTesting({}); }
  OptionScript(const OptionScript&) = delete;
  OptionScript& operator=(const OptionScript&) = delete;

  bool Set(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return std::find(set_.begin(), set_.end(), name) != set_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> set_;
};

// A libcurl older than 7.85 knows only the bitmask protocol options; they
// are set in place of the text ones, and never otherwise.
TEST(CurlTransport, BitmaskProtocolOptionsWhereTheTextOnesAreUnknown) {
  LocalServer server;
  server.On("GET", "/ok",
            [](const Recorded&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.Start();
  {
    OptionScript script([](std::string_view name) {
      return name.ends_with("PROTOCOLS_STR") ? detail::OptionFault::Unknown
                                             : detail::OptionFault::None;
    });
    Exchange exchange = send(Request("GET", server.URL("/ok")));
    ASSERT_TRUE(exchange.ok()) << exchange.Failure->Message();
    EXPECT_TRUE(script.Set("CURLOPT_PROTOCOLS"));
    EXPECT_TRUE(script.Set("CURLOPT_REDIR_PROTOCOLS"));
  }
  OptionScript script([](std::string_view) { return detail::OptionFault::None; });
  ASSERT_TRUE(send(Request("GET", server.URL("/ok"))).ok());
  EXPECT_TRUE(script.Set("CURLOPT_PROTOCOLS_STR"));
  EXPECT_TRUE(script.Set("CURLOPT_REDIR_PROTOCOLS_STR"));
  EXPECT_FALSE(script.Set("CURLOPT_PROTOCOLS"));
  EXPECT_FALSE(script.Set("CURLOPT_REDIR_PROTOCOLS"));
}

// An option that libcurl does not take (unknown to it, or refused) ends the
// request before anything is sent, and the failure names the option.
TEST(CurlTransport, AnOptionNotTakenEndsTheRequestUnsent) {
  LocalServer server;
  server.On("POST", "/ok",
            [](const Recorded&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.Start();
  TempDir dir;
  std::ofstream(dir.path() / "ca.pem") << "-";
  ScopedEnv file("SSL_CERT_FILE", (dir.path() / "ca.pem").string());
  struct Case {
    const char* option;
    detail::OptionFault fault;
  };
  using detail::OptionFault;
  const Case cases[] = {{"CURLOPT_URL", OptionFault::Refused},
                        {"CURLOPT_PROTOCOLS_STR", OptionFault::Refused},
                        {"CURLOPT_REDIR_PROTOCOLS_STR", OptionFault::Refused},
                        {"CURLOPT_PROXY", OptionFault::Unknown},
                        {"CURLOPT_NOPROXY", OptionFault::Refused},
                        {"CURLOPT_FOLLOWLOCATION", OptionFault::Refused},
                        {"CURLOPT_SSL_VERIFYPEER", OptionFault::Refused},
                        {"CURLOPT_SSL_VERIFYHOST", OptionFault::Unknown},
                        {"CURLOPT_CAINFO", OptionFault::Refused},
                        {"CURLOPT_CONNECTTIMEOUT_MS", OptionFault::Refused},
                        {"CURLOPT_LOW_SPEED_TIME", OptionFault::Unknown},
                        {"CURLOPT_TIMEOUT_MS", OptionFault::Refused},
                        {"CURLOPT_OPENSOCKETFUNCTION", OptionFault::Unknown},
                        {"CURLOPT_PREREQFUNCTION", OptionFault::Refused},
                        {"CURLOPT_POSTFIELDS", OptionFault::Refused}};
  for (const auto& c : cases) {
    OptionScript script([&c](std::string_view name) {
      return name == c.option ? c.fault : detail::OptionFault::None;
    });
    Exchange exchange = send(Request("POST", server.URL("/ok")).Body(std::string("body")));
    ASSERT_FALSE(exchange.Reply) << c.option;
    ASSERT_TRUE(exchange.Failure) << c.option;
    EXPECT_NE(exchange.Failure->Message().find(std::string("cannot set ") + c.option + ":"),
              std::string::npos)
        << exchange.Failure->Message();
  }
  {
    // Neither protocol option: the bitmask one refused after the text one is unknown.
    OptionScript script([](std::string_view name) {
      if (name == "CURLOPT_PROTOCOLS_STR") return detail::OptionFault::Unknown;
      if (name == "CURLOPT_PROTOCOLS") return detail::OptionFault::Refused;
      return detail::OptionFault::None;
    });
    Exchange exchange = send(Request("POST", server.URL("/ok")).Body(std::string("body")));
    ASSERT_TRUE(exchange.Failure);
    EXPECT_NE(exchange.Failure->Message().find("cannot set CURLOPT_PROTOCOLS:"), std::string::npos)
        << exchange.Failure->Message();
  }
  EXPECT_TRUE(server.Requests().empty());
  // Unharmed by all that.
  EXPECT_TRUE(send(Request("POST", server.URL("/ok")).Body(std::string("body"))).ok());
}

TEST(LibcurlVersion, TheOldestAcceptedIs7_61_0) {
  struct Case {
    unsigned version;
    const char* refusal;  // null: accepted
  };
  const Case cases[] = {{0x073c00, "it is version 7.60.0; 7.61.0 or later is needed"},
                        {0x073cff, "it is version 7.60.255; 7.61.0 or later is needed"},
                        {0x064000, "it is version 6.64.0; 7.61.0 or later is needed"},
                        {0x073d00, nullptr},
                        {0x074400, nullptr},
                        {0x075800, nullptr},
                        {0x080b01, nullptr}};
  for (const auto& c : cases) {
    auto refusal = detail::LibcurlTooOld(c.version);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal) << std::hex << c.version << ": " << *refusal;
    } else {
      ASSERT_TRUE(refusal) << std::hex << c.version;
      EXPECT_EQ(*refusal, c.refusal);
    }
  }
}

TEST(CurlTransport, OptionalTimeoutEndsASlowReply) {
  LocalServer server;
  server.On("GET", "/slow", [](const Recorded&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.status = 200;
  });
  server.Start();

  Exchange exchange =
      send(Request("GET", server.URL("/slow")).Timeout(std::chrono::milliseconds(200)));
  EXPECT_FALSE(exchange.Reply);
  ASSERT_TRUE(exchange.Failure);
}

// The stall guard: a reply that moves no byte for the limit fails, one that
// keeps moving is never cut, however long it takes.
TEST(CurlTransport, StalledRepliesFailAndMovingOnesDoNot) {
  LocalServer server;
  server.On("GET", "/stalled", [](const Recorded&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    res.status = 200;
  });
  server.On("GET", "/trickle", [](const Recorded&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 6) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      sink.write("x", 1);
      return true;
    });
  });
  server.Start();
  const TimeLimits limits = TimeLimits::FromHTTPTimeout(2);

  Exchange stalled = send(Request("GET", server.URL("/stalled")).Within(limits));
  EXPECT_FALSE(stalled.Reply);
  ASSERT_TRUE(stalled.Failure);

  Exchange moving = send(Request("GET", server.URL("/trickle")).Within(limits));
  ASSERT_TRUE(moving.ok()) << moving.Failure->Message();
  EXPECT_EQ(moving.Reply->Body, "xxxxxx");
}

// One keep-alive origin: at most 6 connections however many requests are
// sent at once, and the same connections serve the requests that follow.
TEST(CurlTransport, ReusesConnectionsAtMostSixPerHost) {
  LocalServer server;
  server.On("GET", "/slow", [](const Recorded&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    res.set_content("ok", "text/plain");
  });
  server.Start();

  std::vector<std::thread> senders;
  std::atomic<int> good{0};
  for (int i = 0; i < 11; ++i) {
    senders.emplace_back([&] {
      if (send(Request("GET", server.URL("/slow"))).ok()) ++good;
    });
  }
  for (auto& t : senders) t.join();
  for (int i = 0; i < 5; ++i) {
    if (send(Request("GET", server.URL("/slow"))).ok()) ++good;
  }
  EXPECT_EQ(good, 16);

  std::set<int> connections;
  for (const auto& r : server.Requests()) connections.insert(r.remotePort);
  EXPECT_GE(connections.size(), 1u);
  EXPECT_LE(connections.size(), 6u);
}

// A certificate authority and a server certificate for 127.0.0.1 signed by it.
class TestPKI {
 public:
  TestPKI() {
    caKey_ = EVP_EC_gen("P-256");
    ca_ = makeCert(caKey_, nullptr, caKey_, "vantle test CA", true);
    serverKey_ = EVP_EC_gen("P-256");
    server_ = makeCert(serverKey_, ca_, caKey_, "127.0.0.1", false);
  }
  ~TestPKI() {
    X509_free(ca_);
    X509_free(server_);
    EVP_PKEY_free(caKey_);
    EVP_PKEY_free(serverKey_);
  }

  X509* ServerCert() const { return server_; }
  EVP_PKEY* ServerKey() const { return serverKey_; }

  void WriteCA(const std::filesystem::path& file) const {
    FILE* out = std::fopen(file.c_str(), "w");
    PEM_write_X509(out, ca_);
    std::fclose(out);
  }
  /// The file name OpenSSL looks for in a certificate directory.
  std::string HashedName() const {
    char name[32];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca_));
    return name;
  }

 private:
  static X509* makeCert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const char* cn,
                        bool isCA) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), isCA ? 1 : 2);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600 * 24);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    };
    if (isCA) {
      add(NID_basic_constraints, "critical,CA:TRUE");
      add(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
      add(NID_basic_constraints, "CA:FALSE");
      add(NID_subject_alt_name, "IP:127.0.0.1");
    }
    X509_sign(cert, issuerKey, EVP_sha256());
    return cert;
  }

  EVP_PKEY* caKey_ = nullptr;
  EVP_PKEY* serverKey_ = nullptr;
  X509* ca_ = nullptr;
  X509* server_ = nullptr;
};

class CurlTransportTLS : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<LocalServer>(
        std::make_unique<httplib::SSLServer>(pki_.ServerCert(), pki_.ServerKey()), "https");
    server_->On("GET", "/secure", [](const Recorded&, httplib::Response& res) {
      res.set_content("trusted", "text/plain");
    });
    server_->Start();
    pki_.WriteCA(dir_.path() / "ca.pem");
    std::filesystem::create_directory(dir_.path() / "certs");
    pki_.WriteCA(dir_.path() / "certs" / pki_.HashedName());
  }

  Exchange get() { return send(Request("GET", server_->URL("/secure"))); }

  TestPKI pki_;
  TempDir dir_;
  std::unique_ptr<LocalServer> server_;
};

TEST_F(CurlTransportTLS, StrayBytesOnAnIdleConnectionAreNoReply) {
  ScopedEnv file("SSL_CERT_FILE", (dir_.path() / "ca.pem").string());
  ScopedEnv dir("SSL_CERT_DIR", "");
  LocalServer server(std::make_unique<httplib::SSLServer>(pki_.ServerCert(), pki_.ServerKey()),
                     "https");
  strayBytesAreNoReply(server);
}

// A libcurl older than 7.80 has no moment to look at a reused connection,
// and its own check takes bytes waiting on a TLS connection for life: there,
// a TLS connection carries one request. Plain connections are kept.
TEST_F(CurlTransportTLS, WithoutTheLookBeforeReuseATLSConnectionCarriesOneRequest) {
  ScopedEnv file("SSL_CERT_FILE", (dir_.path() / "ca.pem").string());
  ScopedEnv dir("SSL_CERT_DIR", "");
  OptionScript script([](std::string_view name) {
    return name == "CURLOPT_PREREQFUNCTION" ? detail::OptionFault::Unknown
                                            : detail::OptionFault::None;
  });
  LocalServer server(std::make_unique<httplib::SSLServer>(pki_.ServerCert(), pki_.ServerKey()),
                     "https");
  strayBytesAreNoReply(server, false);
  EXPECT_TRUE(script.Set("CURLOPT_FORBID_REUSE"));

  LocalServer plain;
  plain.On("GET", "/ok",
           [](const Recorded&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  plain.Start();
  OptionScript plainScript([](std::string_view name) {
    return name == "CURLOPT_PREREQFUNCTION" ? detail::OptionFault::Unknown
                                            : detail::OptionFault::None;
  });
  ASSERT_TRUE(send(Request("GET", plain.URL("/ok"))).ok());
  ASSERT_TRUE(send(Request("GET", plain.URL("/ok"))).ok());
  EXPECT_FALSE(plainScript.Set("CURLOPT_FORBID_REUSE"));
  auto got = plain.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].remotePort, got[1].remotePort);
}

TEST_F(CurlTransportTLS, RefusesACertificateNobodyVouchedFor) {
  ScopedEnv file("SSL_CERT_FILE", "");
  ScopedEnv dir("SSL_CERT_DIR", "");
  Exchange exchange = get();
  EXPECT_FALSE(exchange.Reply);
  ASSERT_TRUE(exchange.Failure);
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(CurlTransportTLS, TrustsTheAuthorityInSSL_CERT_FILE) {
  ScopedEnv file("SSL_CERT_FILE", (dir_.path() / "ca.pem").string());
  ScopedEnv dir("SSL_CERT_DIR", "");
  Exchange exchange = get();
  ASSERT_TRUE(exchange.ok()) << exchange.Failure->Message();
  EXPECT_EQ(exchange.Reply->Body, "trusted");
}

TEST_F(CurlTransportTLS, TrustsTheAuthorityInSSL_CERT_DIR) {
  ScopedEnv file("SSL_CERT_FILE", "");
  ScopedEnv dir("SSL_CERT_DIR", (dir_.path() / "certs").string());
  Exchange exchange = get();
  ASSERT_TRUE(exchange.ok()) << exchange.Failure->Message();
  EXPECT_EQ(exchange.Reply->Body, "trusted");
}

// The process keeps TLS sessions to resume them on later connections; one
// begun under other trust settings must not let an untrusted server through.
TEST_F(CurlTransportTLS, TrustChangesAreNotBypassedByAResumedSession) {
  {
    ScopedEnv file("SSL_CERT_FILE", (dir_.path() / "ca.pem").string());
    ScopedEnv dir("SSL_CERT_DIR", "");
    for (int i = 0; i < 3; ++i) {
      Exchange exchange = get();
      ASSERT_TRUE(exchange.ok()) << exchange.Failure->Message();
    }
  }
  ScopedEnv file("SSL_CERT_FILE", "");
  ScopedEnv dir("SSL_CERT_DIR", "");
  const size_t served = server_->Requests().size();
  Exchange exchange = get();
  EXPECT_FALSE(exchange.Reply);
  ASSERT_TRUE(exchange.Failure);
  EXPECT_EQ(server_->Requests().size(), served);
}

TEST_F(CurlTransportTLS, AnUnreadableSSL_CERT_FILEIsAFailureNotASilentFallback) {
  ScopedEnv file("SSL_CERT_FILE", (dir_.path() / "missing.pem").string());
  ScopedEnv dir("SSL_CERT_DIR", (dir_.path() / "certs").string());
  Exchange exchange = get();
  EXPECT_FALSE(exchange.Reply);
  ASSERT_TRUE(exchange.Failure);
  EXPECT_NE(exchange.Failure->Message().find("SSL_CERT_FILE"), std::string::npos);
}

}  // namespace
}  // namespace sdk::rest
