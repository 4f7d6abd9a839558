#pragma once
// The local stand-in for every remote peer of vantle: the generator and
// validator service, the Cloud Foundry API v2 with the apps' routes, the UAA
// and IAM token endpoints and a document server, all on 127.0.0.1. Never a
// real service: tests, the demo and the benchmarks aim the plug-in at it.
//
// One plain HTTP listener and one HTTPS listener (certificate signed by the
// emulator's own CA, written to CaFile()) answer the same paths. On request
// both also answer on a second address, 127.0.0.2 at the same ports: another
// host to a client, as a service apart from the Cloud Foundry API would be.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "recorder.h"
#include "reply_script.h"
#include "scenario.h"

namespace emulator {

/// The sign-in tokens the emulator currently accepts, bare (without "bearer ").
struct Tokens {
  std::string uaaAccess;
  std::string uaaRefresh;
  std::string iamAccess;
  std::string iamRefresh;
};

/// A JWT-shaped "header.claims.signature" token whose claims carry the user's
/// "user_id", "user_name" and "email" (base64, standard alphabet, no padding).
std::string MakeUaaToken(const User& user);
/// As MakeUaaToken, with the IAM claims "iam_id" and "account": {"bss", "ims"}.
std::string MakeIamToken(const User& user);

struct Options {
  int httpPort = 0;   // 0: any free port
  int httpsPort = 0;  // 0: any free port
  /// Where ca.pem and state.json are written. Empty: a private temporary
  /// directory, removed by Stop().
  std::string stateDir;
  /// Round trip added to every connection of both listeners (0: none), half
  /// each way, by a relay in front of each (latency_relay.h): connecting,
  /// TLS handshakes, requests and replies pay it as over a distant link.
  std::chrono::milliseconds latency{0};
  /// Whether both listeners answer on 127.0.0.2 as well, at the same ports
  /// (through a relay each, with the same latency). The certificate names
  /// 127.0.0.2 either way.
  bool secondAddress = false;
};

class Emulator {
 public:
  explicit Emulator(Options options = {});
  ~Emulator();  // stops
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  /// Binds both listeners on 127.0.0.1 (and 127.0.0.2 if asked) and serves.
  /// Throws std::runtime_error.
  void Start();
  /// Ends open and pending replies (delays, never-ending bodies) and joins.
  void Stop();

  std::string HttpUrl() const;   // "http://127.0.0.1:PORT"
  std::string HttpsUrl() const;  // "https://127.0.0.1:PORT"
  /// With Options::secondAddress, "http://127.0.0.2:PORT" and
  /// "https://127.0.0.2:PORT" (the same ports); empty otherwise.
  std::string SecondHttpUrl() const;
  std::string SecondHttpsUrl() const;
  int HttpPort() const;
  int HttpsPort() const;
  /// PEM file of the emulator's CA, for SSL_CERT_FILE.
  std::string CaFile() const;
  std::string CaPem() const;
  /// Holds ca.pem and state.json (the URLs and current tokens, rewritten on change).
  std::string StateDir() const;

  // Scenario ---------------------------------------------------------------
  /// Replaces the scenario; missing GUIDs are made up. Jobs are forgotten.
  /// Tokens stay unless the user changed, then fresh ones are issued.
  void LoadScenario(Scenario scenario);
  /// The JSON form of README.md; throws std::runtime_error.
  void LoadScenarioJson(const std::string& json);
  /// The scenario with the GUIDs it was given or made up.
  Scenario CurrentScenario() const;
  /// The first route of an app, e.g. "127.0.0.1:PORT/apps/petstore"; empty when none.
  std::string AppRoute(const std::string& appName) const;
  /// "https://" + first route + OPENAPI_SPEC, as the plug-in builds it.
  std::string AppDocumentUrl(const std::string& appName) const;

  // Tokens -----------------------------------------------------------------
  Tokens CurrentTokens() const;
  /// Empty members are issued afresh.
  void SetTokens(Tokens tokens);

  // Script -----------------------------------------------------------------
  /// Queues a reply for requests whose method ("*" for any) and decoded path
  /// match; "*" in the path pattern matches anything. times < 0: forever.
  void Queue(const std::string& method, const std::string& pathPattern, Reply reply, int times = 1);
  void ClearQueue();
  /// Closes the connections of the never-ending replies under way (within
  /// a tenth of a second): their clients see the body break off, while the
  /// emulator goes on serving. Replies queued later are not affected.
  void EndNeverEndingReplies();
  std::size_t PendingQueueEntries() const;

  // Records ----------------------------------------------------------------
  /// Every request received (control requests excepted), oldest first.
  std::vector<RecordedRequest> Requests() const;
  /// Those whose method ("*" for any) and path match, as for Queue.
  std::vector<RecordedRequest> Requests(const std::string& method,
                                        const std::string& pathPattern) const;
  void ClearRequests();
  /// Waits until at least n requests were recorded since the last clear.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace emulator
