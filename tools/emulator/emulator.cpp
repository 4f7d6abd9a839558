// The core: two listeners, the reply script, the recorder, the control API
// and the hand-off to the peers.

#include "emulator.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core.h"
#include "latency_relay.h"
#include "tls.h"
#include "url.h"

namespace emulator {

using nlohmann::json;

// Core helpers ---------------------------------------------------------------

bool Core::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(stopMutex);
  stopSignal.wait_for(lock, duration, [&] { return stopping.load(); });
  return !stopping.load();
}

bool Core::Gather(Gathering& gathering, std::size_t count) {
  std::unique_lock lock(stopMutex);
  ++gathering.arrived;
  stopSignal.notify_all();
  stopSignal.wait_for(lock, Reply::kGatherLimit,
                      [&] { return stopping.load() || gathering.arrived >= count; });
  return !stopping.load();
}

std::string BearerToken(const httplib::Request& req) {
  std::string value = req.get_header_value("Authorization");
  if (value.size() < 7 || strncasecmp(value.c_str(), "bearer ", 7) != 0) return {};
  return value.substr(7);
}

bool Core::Authorized(const httplib::Request& req) const {
  std::lock_guard lock(mutex);
  if (!scenario.requireToken) return true;
  return !tokens.uaaAccess.empty() && BearerToken(req) == tokens.uaaAccess;
}

void Core::WriteStateFileLocked() const {
  if (stateDir.empty() || httpPort == 0) return;
  json state = {{"http", HttpUrl()},
                {"https", HttpsUrl()},
                {"caFile", caFile},
                {"tokens", TokensToJson(tokens)},
                {"user", {{"guid", scenario.user.guid}, {"name", scenario.user.name}}}};
  if (options.secondAddress) {
    state["secondHttp"] = SecondHttpUrl();
    state["secondHttps"] = SecondHttpsUrl();
  }
  // Readers poll this file: replace it whole, never leave it half written.
  std::string path = stateDir + "/state.json";
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << state.dump(2) << "\n";
  }
  std::rename(temp.c_str(), path.c_str());
}

bool Core::OwnHost(const std::string& host) const {
  return IsLoopbackHost(host) || (options.secondAddress && host == kSecondAddress);
}

std::string Core::BaseUrlOf(const httplib::Request& req) const {
  const bool https = ViaHttps(req);
  // Every address reaches the same listeners: only the Host header tells
  // which one the client named.
  std::string host = req.get_header_value("Host");
  host = host.substr(0, host.rfind(':'));
  if (options.secondAddress && host == kSecondAddress) {
    return https ? SecondHttpsUrl() : SecondHttpUrl();
  }
  std::string base = https ? HttpsUrl() : HttpUrl();
  // A client that reached us as localhost is answered so: its TLS may match
  // the certificate on DNS names only (Schannel does).
  if (host == "localhost") base.replace(base.find("127.0.0.1"), 9, "localhost");
  return base;
}

json TokensToJson(const Tokens& t) {
  return {{"uaaAccess", t.uaaAccess},
          {"uaaRefresh", t.uaaRefresh},
          {"iamAccess", t.iamAccess},
          {"iamRefresh", t.iamRefresh}};
}

void SendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

json RecordedToJson(const RecordedRequest& r) {
  json headers = json::object();
  for (const auto& [key, value] : r.headers) {
    // A header sent twice reads as one, its values joined as HTTP allows.
    json& slot = headers[key];
    slot = slot.is_string() ? json(slot.get<std::string>() + ", " + value) : json(value);
  }
  json parts = json::array();
  for (const FilePart& p : r.parts) {
    parts.push_back({{"name", p.name},
                     {"filename", p.filename},
                     {"contentType", p.contentType},
                     {"content", p.content}});
  }
  return {{"seq", r.seq},       {"scheme", r.scheme},
          {"method", r.method}, {"path", r.path},
          {"target", r.target}, {"query", r.query},
          {"headers", headers}, {"body", r.body},
          {"parts", parts},     {"fromEmulator", r.fromEmulator}};
}

Reply ReplyFromJson(const json& j) {
  Reply reply;
  reply.status = j.value("status", 200);
  if (j.contains("json")) {
    reply.body = j.at("json").dump();
  } else {
    reply.body = j.value("body", std::string());
  }
  reply.contentType = j.value("contentType", std::string("application/json"));
  if (j.contains("headers")) {
    for (const auto& item : j.at("headers").items()) {
      reply.headers.emplace_back(item.key(), item.value().get<std::string>());
    }
  }
  reply.delay = std::chrono::milliseconds(j.value("delayMs", 0));
  std::string fault = j.value("fault", std::string("none"));
  if (fault == "drop") {
    reply.fault = Fault::Drop;
  } else if (fault == "drop-mid-body") {
    reply.fault = Fault::DropMidBody;
  } else if (fault == "never-end") {
    reply.fault = Fault::NeverEnd;
  } else if (fault == "end-at-close") {
    reply.fault = Fault::EndAtClose;
  } else if (fault != "none") {
    throw std::runtime_error("unknown fault \"" + fault + "\"");
  }
  reply.passThrough = j.value("passThrough", false);
  reply.forToken = j.value("forToken", std::string());
  reply.gather = j.value("gather", std::size_t{0});
  reply.paddedSize = j.value("paddedSize", std::size_t{0});
  if (j.contains("stray")) {
    const json& stray = j.at("stray");
    std::string raw = stray.contains("raw") ? stray.at("raw").get<std::string>()
                                            : StrayReply(stray.value("status", 200),
                                                         stray.value("body", std::string()),
                                                         stray.value("close", false));
    reply.ThenStray(std::move(raw), std::chrono::milliseconds(stray.value("afterMs", 0)),
                    stray.value("close", false));
    reply.strayRepeats = stray.value("repeat", false);
  }
  return reply;
}

// The emulator ---------------------------------------------------------------

struct Emulator::Impl {
  Core core;
  std::optional<TlsIdentity> tls;
  std::unique_ptr<httplib::Server> http;
  std::unique_ptr<httplib::SSLServer> https;
  std::thread httpThread;
  std::thread httpsThread;
  std::unique_ptr<LatencyRelay> httpRelay;  // with a latency or a second address only
  std::unique_ptr<LatencyRelay> httpsRelay;
  std::unique_ptr<LatencyRelay> secondHttpRelay;  // with a second address only
  std::unique_ptr<LatencyRelay> secondHttpsRelay;
  bool started = false;
  bool stopped = false;

  void Dispatch(const httplib::Request& req, httplib::Response& res, const char* scheme);
  void Control(const httplib::Request& req, httplib::Response& res);
  void Answer(const Reply& reply, const httplib::Request& req, httplib::Response& res);
  void Serve(const httplib::Request& req, httplib::Response& res);
  void IssueMissingTokensLocked();
  void ReplaceScenario(Scenario scenario);
  void Configure(httplib::Server& server, const char* scheme);
  int RelayTo(int port, int innerPort, std::unique_ptr<LatencyRelay>& relay,
              std::unique_ptr<LatencyRelay>& secondRelay);
};

namespace {

RecordedRequest recordOf(const httplib::Request& req, const char* scheme) {
  RecordedRequest r;
  r.scheme = scheme;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  std::size_t q = req.target.find('?');
  if (q != std::string::npos) r.query = req.target.substr(q + 1);
  for (const auto& header : req.headers) {
    // httplib adds these itself; they were not sent.
    if (header.first == "REMOTE_ADDR" || header.first == "REMOTE_PORT" ||
        header.first == "LOCAL_ADDR" || header.first == "LOCAL_PORT") {
      continue;
    }
    r.headers.emplace_back(header.first, header.second);
  }
  r.body = req.body;
  for (const auto& [name, file] : req.files) {
    r.parts.push_back({file.name, file.filename, file.content_type, file.content});
  }
  r.fromEmulator = req.get_header_value("X-Vantle-Emulator") == "fetch";
  return r;
}

// Shuts down the accepted sockets of the listeners on `localPort` whose peer
// port matches `peerPort` (0: any): httplib keeps no list of them.
void shutDownAccepted(int localPort, int peerPort) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(dir)) continue;
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        local.sin_family != AF_INET ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      continue;
    }
    if (ntohs(local.sin_port) == localPort && (peerPort == 0 || ntohs(peer.sin_port) == peerPort)) {
      shutdown(fd, SHUT_RDWR);
      if (peerPort != 0) break;
    }
  }
  closedir(dir);
}

// httplib offers no way to close a connection without answering, so shut
// the accepted socket down; the reply that httplib then writes goes nowhere.
void dropConnection(const httplib::Request& req) {
  shutDownAccepted(req.local_port, req.remote_port);
}

// The body as scripted, then spaces up to the announced size, a chunk at a
// time; a client that stops reading ends it.
void answerPadded(const Reply& reply, httplib::Response& res) {
  auto start = std::make_shared<std::string>(reply.body);
  const std::size_t size = reply.paddedSize;
  res.set_content_provider(
      size, reply.contentType, [start, size](size_t offset, size_t, httplib::DataSink& sink) {
        static const std::string spaces(64 * 1024, ' ');
        if (offset < start->size()) {
          return sink.write(start->data() + offset, start->size() - offset);
        }
        return sink.write(spaces.data(), std::min(spaces.size(), size - offset));
      });
}

// The reply's body as set, then, on the same connection and `strayAfter`
// later, the stray bytes: written from within the reply, so that nothing
// else is read from or written to the connection meanwhile. Content-Length
// covers the body only, so a client sees its reply whole at once.
void addStray(Core& core, const Reply& reply, const httplib::Request& req, httplib::Response& res) {
  if ((reply.stray.empty() && !reply.strayRepeats) || res.body.empty()) return;
  auto body = std::make_shared<std::string>(std::move(res.body));
  res.body.clear();
  std::string type = res.get_header_value("Content-Type");
  res.headers.erase("Content-Type");
  auto stray = std::make_shared<std::string>(
      reply.strayRepeats ? StrayReply(res.status, *body, false, type) : reply.stray);
  res.set_content_provider(
      body->size(), type.empty() ? "application/json" : type,
      [body, stray, c = &core, after = reply.strayAfter, close = reply.closeAfterStray,
       local = req.local_port, remote = req.remote_port](size_t, size_t, httplib::DataSink& sink) {
        if (!sink.write(body->data(), body->size())) return false;
        if (!c->Sleep(after)) return false;
        sink.write(stray->data(), stray->size());
        if (close) shutDownAccepted(local, remote);
        return true;
      });
}

std::string makeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantle-emulator-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary directory");
  return pattern;
}

}  // namespace

void Emulator::Impl::ReplaceScenario(Scenario scenario) {
  CompleteScenario(scenario);
  std::lock_guard lock(core.mutex);
  // Tokens name their user: a new user signs in afresh.
  bool sameUser = scenario.user.guid == core.scenario.user.guid &&
                  scenario.user.name == core.scenario.user.name &&
                  scenario.user.email == core.scenario.user.email;
  core.scenario = std::move(scenario);
  core.jobs.clear();
  if (!sameUser) core.tokens = {};
  IssueMissingTokensLocked();
  core.WriteStateFileLocked();
}

void Emulator::Impl::IssueMissingTokensLocked() {
  Tokens& t = core.tokens;
  const User& user = core.scenario.user;
  if (t.uaaAccess.empty()) t.uaaAccess = MakeUaaToken(user);
  if (t.uaaRefresh.empty()) t.uaaRefresh = "refresh-" + NewGuid();
  if (t.iamAccess.empty()) t.iamAccess = MakeIamToken(user);
  if (t.iamRefresh.empty()) t.iamRefresh = "refresh-" + NewGuid();
}

void Emulator::Impl::Dispatch(const httplib::Request& req, httplib::Response& res,
                              const char* scheme) {
  if (req.path.rfind("/__emulator/", 0) == 0) return Control(req, res);
  core.recorder.Add(recordOf(req, scheme));
  if (auto reply = core.queue.Take(req.method, req.path, BearerToken(req))) {
    return Answer(*reply, req, res);
  }
  Serve(req, res);
}

void Emulator::Impl::Serve(const httplib::Request& req, httplib::Response& res) {
  if (ServeTokens(core, req, res)) return;
  if (ServeService(core, req, res)) return;
  if (ServeCloudFoundry(core, req, res)) return;
  ServeDocuments(core, req, res);
}

void Emulator::Impl::Answer(const Reply& reply, const httplib::Request& req,
                            httplib::Response& res) {
  if (reply.gathering && !core.Gather(*reply.gathering, reply.gather)) {
    res.status = 503;
    return;
  }
  if (reply.delay.count() > 0 && !core.Sleep(reply.delay)) {
    res.status = 503;
    return;
  }
  if (reply.passThrough) {
    Serve(req, res);
    return addStray(core, reply, req, res);
  }
  res.status = reply.status;
  for (const auto& [key, value] : reply.headers) res.set_header(key, value);
  switch (reply.fault) {
    case Fault::None:
      if (reply.paddedSize > reply.body.size()) return answerPadded(reply, res);
      res.set_content(reply.body, reply.contentType.c_str());
      return addStray(core, reply, req, res);
    case Fault::Drop:
      dropConnection(req);
      return;
    case Fault::DropMidBody: {
      auto body = std::make_shared<std::string>(reply.body);
      res.set_content_provider(body->size(), reply.contentType,
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body->data(), body->size() / 2);
                                 return false;
                               });
      return;
    }
    case Fault::EndAtClose: {
      // No length and no chunks: the body ends where the connection does.
      // The close is orderly, over TLS with its close_notify, so that a
      // client sees a cut body end exactly as a whole one.
      auto body = std::make_shared<std::string>(reply.body);
      res.set_header("Connection", "close");
      res.set_content_provider(reply.contentType,
                               [body, ssl = req.ssl, local = req.local_port,
                                remote = req.remote_port](size_t, httplib::DataSink& sink) {
                                 if (!body->empty() && !sink.write(body->data(), body->size()))
                                   return false;
                                 if (ssl != nullptr) SSL_shutdown(const_cast<SSL*>(ssl));
                                 shutDownAccepted(local, remote);
                                 sink.done();
                                 return true;
                               });
      return;
    }
    case Fault::NeverEnd: {
      // Announce far more than is ever sent; hold the reply open until Stop.
      auto body = std::make_shared<std::string>(reply.body);
      Core* c = &core;
      const unsigned release = core.neverEndingRelease.load();
      res.set_content_provider(body->size() + (1u << 20), reply.contentType,
                               [body, c, release](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0 && !body->empty()) {
                                   sink.write(body->data(), body->size());
                                 }
                                 while (c->Sleep(std::chrono::milliseconds(100))) {
                                   if (c->neverEndingRelease.load() != release) return false;
                                   if (sink.is_writable && !sink.is_writable()) return false;
                                 }
                                 return false;
                               });
      return;
    }
  }
}

void Emulator::Impl::Control(const httplib::Request& req, httplib::Response& res) {
  const std::string what = req.path.substr(std::string("/__emulator/").size());
  try {
    if (what == "info" && req.method == "GET") {
      std::lock_guard lock(core.mutex);
      json info = {{"http", core.HttpUrl()},
                   {"https", core.HttpsUrl()},
                   {"caFile", core.caFile},
                   {"stateDir", core.stateDir},
                   {"tokens", TokensToJson(core.tokens)}};
      if (core.options.secondAddress) {
        info["secondHttp"] = core.SecondHttpUrl();
        info["secondHttps"] = core.SecondHttpsUrl();
      }
      return SendJson(res, 200, info);
    }
    if (what == "scenario" && req.method == "GET") {
      std::lock_guard lock(core.mutex);
      res.status = 200;
      return res.set_content(ScenarioToJson(core.scenario), "application/json");
    }
    if (what == "scenario" && req.method == "POST") {
      ReplaceScenario(ScenarioFromJson(req.body));
      std::lock_guard lock(core.mutex);
      res.status = 200;
      return res.set_content(ScenarioToJson(core.scenario), "application/json");
    }
    if (what == "queue" && req.method == "POST") {
      json body = json::parse(req.body);
      json entries = body.is_array() ? body : json::array({body});
      for (const json& e : entries) {
        core.queue.Push(e.value("method", std::string("*")), e.at("path").get<std::string>(),
                        ReplyFromJson(e), e.value("times", 1));
      }
      return SendJson(res, 200, {{"pending", core.queue.Pending()}});
    }
    if (what == "queue" && req.method == "DELETE") {
      core.queue.Clear();
      return SendJson(res, 200, {{"pending", 0}});
    }
    if (what == "requests" && req.method == "GET") {
      json all = json::array();
      for (const RecordedRequest& r : core.recorder.All()) all.push_back(RecordedToJson(r));
      return SendJson(res, 200, all);
    }
    if (what == "requests" && req.method == "DELETE") {
      core.recorder.Clear();
      return SendJson(res, 200, json::array());
    }
    if (what == "tokens" && req.method == "POST") {
      json body = json::parse(req.body);
      std::lock_guard lock(core.mutex);
      core.tokens = {
          body.value("uaaAccess", std::string()), body.value("uaaRefresh", std::string()),
          body.value("iamAccess", std::string()), body.value("iamRefresh", std::string())};
      IssueMissingTokensLocked();
      core.WriteStateFileLocked();
      return SendJson(res, 200, TokensToJson(core.tokens));
    }
    SendJson(res, 404, {{"error", "unknown control request " + req.method + " " + req.path}});
  } catch (const std::exception& e) {
    SendJson(res, 400, {{"error", e.what()}});
  }
}

void Emulator::Impl::Configure(httplib::Server& server, const char* scheme) {
  auto handler = [this, scheme](const httplib::Request& req, httplib::Response& res) {
    Dispatch(req, res, scheme);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  server.set_payload_max_length(256u << 20);
  // A reply goes out in several writes (headers, body, TLS records); with
  // Nagle's algorithm each later one waits for the client's delayed ACK,
  // some 40 ms per request.
  server.set_tcp_nodelay(true);
  // Connections stay open for as many requests as a client sends, and a
  // minute between them, as common front ends allow: a client that reuses
  // its connections gains what it would gain from a real service.
  server.set_keep_alive_max_count(100000);
  server.set_keep_alive_timeout(60);
  // Slow and never-ending replies each hold a worker, and so does every
  // open connection while it waits for its next request: room for a client
  // with eight connections and more besides. (Every worker is a thread made
  // at start, which each test pays for.)
  server.new_task_queue = [] { return new httplib::ThreadPool(24); };
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown failure";
        try {
          std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        SendJson(res, 500,
                 {{"message", "emulator failure: " + what}, {"cfInstance", "vantle-emulator-0"}});
      });
}

// Puts the relays in front of a listener: on 127.0.0.1 at `port` (0: any
// free port) and, with a second address, on 127.0.0.2 at the same port.
// Returns the port. A port chosen here may be taken on 127.0.0.2 by some
// other program; then another is tried.
int Emulator::Impl::RelayTo(int port, int innerPort, std::unique_ptr<LatencyRelay>& relay,
                            std::unique_ptr<LatencyRelay>& secondRelay) {
  const std::chrono::microseconds roundTrip = core.options.latency;
  for (int attempt = 1;; ++attempt) {
    relay = std::make_unique<LatencyRelay>(kAddress, port, innerPort, roundTrip);
    if (!core.options.secondAddress) return relay->Port();
    try {
      secondRelay =
          std::make_unique<LatencyRelay>(kSecondAddress, relay->Port(), innerPort, roundTrip);
      return relay->Port();
    } catch (const std::runtime_error&) {
      if (port != 0 || attempt == 10) throw;
      relay.reset();
    }
  }
}

// Public API -----------------------------------------------------------------

Emulator::Emulator(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->core.options = std::move(options);
  std::lock_guard lock(impl_->core.mutex);
  impl_->IssueMissingTokensLocked();
}

Emulator::~Emulator() { Stop(); }

void Emulator::Start() {
  Impl& m = *impl_;
  if (m.started) throw std::runtime_error("the emulator was started already");
  m.started = true;
  Core& core = m.core;

  if (core.options.stateDir.empty()) {
    core.stateDir = makeTempDir();
    core.ownsStateDir = true;
  } else {
    core.stateDir = core.options.stateDir;
    mkdir(core.stateDir.c_str(), 0755);
  }
  m.tls = TlsIdentity::Generate();
  core.caPem = m.tls->CaPem();
  core.caFile = core.stateDir + "/ca.pem";
  {
    std::ofstream out(core.caFile, std::ios::trunc);
    out << core.caPem;
    if (!out) throw std::runtime_error("cannot write " + core.caFile);
  }

  m.http = std::make_unique<httplib::Server>();
  m.https = std::make_unique<httplib::SSLServer>(m.tls->ServerCertificate(), m.tls->ServerKey());
  if (!m.https->is_valid()) throw std::runtime_error("the TLS listener could not be set up");
  m.Configure(*m.http, "http");
  m.Configure(*m.https, "https");

  auto bind = [](httplib::Server& server, int port) {
    if (port == 0) return server.bind_to_any_port("127.0.0.1");
    return server.bind_to_port("127.0.0.1", port) ? port : -1;
  };
  // With a latency or a second address, the relays take the ports clients
  // are given and the listeners any free ones behind them.
  const bool relayed = core.options.latency.count() > 0 || core.options.secondAddress;
  core.innerHttpPort = bind(*m.http, relayed ? 0 : core.options.httpPort);
  core.innerHttpsPort = bind(*m.https, relayed ? 0 : core.options.httpsPort);
  if (core.innerHttpPort <= 0 || core.innerHttpsPort <= 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1 (ports " +
                             std::to_string(core.options.httpPort) + ", " +
                             std::to_string(core.options.httpsPort) + ")");
  }
  core.httpPort = core.innerHttpPort;
  core.httpsPort = core.innerHttpsPort;
  if (relayed) {
    core.httpPort =
        m.RelayTo(core.options.httpPort, core.innerHttpPort, m.httpRelay, m.secondHttpRelay);
    core.httpsPort =
        m.RelayTo(core.options.httpsPort, core.innerHttpsPort, m.httpsRelay, m.secondHttpsRelay);
  }

  // Workers inherit the signal mask of the thread that makes them: a client
  // that hangs up then costs an EPIPE there, never the whole process.
  auto run = [](httplib::Server* server) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    server->listen_after_bind();
  };
  m.httpThread = std::thread(run, m.http.get());
  m.httpsThread = std::thread(run, m.https.get());
  for (int i = 0; i < 500 && !(m.http->is_running() && m.https->is_running()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::lock_guard lock(core.mutex);
  core.WriteStateFileLocked();
}

void Emulator::Stop() {
  Impl& m = *impl_;
  if (!m.started || m.stopped) return;
  m.stopped = true;
  {
    std::lock_guard lock(m.core.stopMutex);
    m.core.stopping = true;
  }
  m.core.stopSignal.notify_all();
  // The relays first: closing their connections frees the listeners' workers.
  for (auto* relay : {&m.httpRelay, &m.httpsRelay, &m.secondHttpRelay, &m.secondHttpsRelay}) {
    if (*relay) (*relay)->Stop();
  }
  if (m.http) m.http->stop();
  if (m.https) m.https->stop();
  // A worker waits out the keep-alive time of an idle connection before it
  // looks at the listener again; end those waits, or stopping takes that long.
  if (m.http) shutDownAccepted(m.core.innerHttpPort, 0);
  if (m.https) shutDownAccepted(m.core.innerHttpsPort, 0);
  if (m.httpThread.joinable()) m.httpThread.join();
  if (m.httpsThread.joinable()) m.httpsThread.join();
  {
    // Archives with filler can be big: never leave them behind.
    std::lock_guard lock(m.core.archiveMutex);
    for (const auto& entry : m.core.archiveFiles) std::remove(entry.second.c_str());
    m.core.archiveFiles.clear();
  }
  if (m.core.ownsStateDir) {
    std::remove(m.core.caFile.c_str());
    std::remove((m.core.stateDir + "/state.json").c_str());
    rmdir(m.core.stateDir.c_str());
  }
}

std::string Emulator::HttpUrl() const { return impl_->core.HttpUrl(); }
std::string Emulator::HttpsUrl() const { return impl_->core.HttpsUrl(); }
std::string Emulator::SecondHttpUrl() const { return impl_->core.SecondHttpUrl(); }
std::string Emulator::SecondHttpsUrl() const { return impl_->core.SecondHttpsUrl(); }
int Emulator::HttpPort() const { return impl_->core.httpPort; }
int Emulator::HttpsPort() const { return impl_->core.httpsPort; }
std::string Emulator::CaFile() const { return impl_->core.caFile; }
std::string Emulator::CaPem() const { return impl_->core.caPem; }
std::string Emulator::StateDir() const { return impl_->core.stateDir; }

void Emulator::LoadScenario(Scenario scenario) { impl_->ReplaceScenario(std::move(scenario)); }

void Emulator::LoadScenarioJson(const std::string& text) { LoadScenario(ScenarioFromJson(text)); }

Scenario Emulator::CurrentScenario() const {
  std::lock_guard lock(impl_->core.mutex);
  return impl_->core.scenario;
}

std::string Emulator::AppRoute(const std::string& appName) const {
  std::lock_guard lock(impl_->core.mutex);
  for (const Space& space : impl_->core.scenario.spaces) {
    for (const App& app : space.apps) {
      if (app.name != appName) continue;
      auto routes = RoutesOf(app, impl_->core.httpsPort);
      return routes.empty() ? std::string() : routes.front();
    }
  }
  return {};
}

std::string Emulator::AppDocumentUrl(const std::string& appName) const {
  std::string route = AppRoute(appName);
  if (route.empty()) return {};
  std::lock_guard lock(impl_->core.mutex);
  for (const Space& space : impl_->core.scenario.spaces) {
    for (const App& app : space.apps) {
      if (app.name == appName) return "https://" + route + app.openapiSpec.value_or("");
    }
  }
  return {};
}

Tokens Emulator::CurrentTokens() const {
  std::lock_guard lock(impl_->core.mutex);
  return impl_->core.tokens;
}

void Emulator::SetTokens(Tokens tokens) {
  std::lock_guard lock(impl_->core.mutex);
  impl_->core.tokens = std::move(tokens);
  impl_->IssueMissingTokensLocked();
  impl_->core.WriteStateFileLocked();
}

void Emulator::Queue(const std::string& method, const std::string& pathPattern, Reply reply,
                     int times) {
  impl_->core.queue.Push(method, pathPattern, std::move(reply), times);
}

void Emulator::ClearQueue() { impl_->core.queue.Clear(); }

void Emulator::EndNeverEndingReplies() { ++impl_->core.neverEndingRelease; }
std::size_t Emulator::PendingQueueEntries() const { return impl_->core.queue.Pending(); }

std::vector<RecordedRequest> Emulator::Requests() const { return impl_->core.recorder.All(); }

std::vector<RecordedRequest> Emulator::Requests(const std::string& method,
                                                const std::string& pathPattern) const {
  std::vector<RecordedRequest> out;
  for (RecordedRequest& r : impl_->core.recorder.All()) {
    if ((method == "*" || r.method == method) && GlobMatch(pathPattern, r.path)) {
      out.push_back(std::move(r));
    }
  }
  return out;
}

void Emulator::ClearRequests() { impl_->core.recorder.Clear(); }

bool Emulator::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  return impl_->core.recorder.WaitFor(n, timeout);
}

}  // namespace emulator
