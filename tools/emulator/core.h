#pragma once
// Shared state of one running emulator and the helpers its peers use.
// Private to the emulator; tests include emulator.h only.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "emulator.h"

namespace emulator {

struct Job {
  std::string id;
  std::string name;
  std::string platform;
  std::string archive;                // the ZIP, built at submission...
  std::string archiveFile;            // ...or, with filler, the file that holds it
  std::vector<std::string> statuses;  // what successive polls report
  std::vector<std::string> messages;  // "messages" of the status reply
  std::size_t polls = 0;
  std::size_t pollsToFinish = 0;  // polls before the first "FINISHED"
};

/// Where the listeners are, and the second address they may answer on.
inline constexpr const char* kAddress = "127.0.0.1";
inline constexpr const char* kSecondAddress = "127.0.0.2";

struct Core {
  Options options;
  std::string stateDir;
  bool ownsStateDir = false;
  std::string caFile;
  std::string caPem;
  int httpPort = 0;  // what clients connect to: the listener, or its latency relay
  int httpsPort = 0;
  int innerHttpPort = 0;  // the listeners themselves (the same ports without latency)
  int innerHttpsPort = 0;

  ReplyQueue queue;
  Recorder recorder;

  mutable std::mutex mutex;  // guards the three members below
  Scenario scenario;
  Tokens tokens;
  std::map<std::string, Job> jobs;

  // SDK archives with filler, built once per input: cache key -> file in
  // the state directory. Held apart from `mutex`, as a build takes a while.
  std::mutex archiveMutex;
  std::map<std::string, std::string> archiveFiles;

  std::atomic<bool> stopping{false};
  /// Raised by EndNeverEndingReplies: a never-ending reply started before
  /// the raise closes its connection.
  std::atomic<unsigned> neverEndingRelease{0};
  std::mutex stopMutex;
  std::condition_variable stopSignal;

  std::string HttpUrl() const { return "http://127.0.0.1:" + std::to_string(httpPort); }
  std::string HttpsUrl() const { return "https://127.0.0.1:" + std::to_string(httpsPort); }
  std::string SecondHttpUrl() const {
    return options.secondAddress ? "http://127.0.0.2:" + std::to_string(httpPort) : "";
  }
  std::string SecondHttpsUrl() const {
    return options.secondAddress ? "https://127.0.0.2:" + std::to_string(httpsPort) : "";
  }
  /// Whether the emulator answers on a URL's host: 127.0.0.1, localhost,
  /// and 127.0.0.2 when it listens there.
  bool OwnHost(const std::string& host) const;
  /// The base URL of the listener that took the request, at the address the
  /// client named when that was the second one: a service hands out links
  /// to itself.
  std::string BaseUrlOf(const httplib::Request& req) const;
  /// Whether the request came in on the HTTPS listener.
  bool ViaHttps(const httplib::Request& req) const { return req.local_port == innerHttpsPort; }
  /// The listener behind a public port, for the emulator's own requests:
  /// they stand for the service's traffic, which never crosses the
  /// client's link. Other ports come back as they are.
  int InnerPort(int port) const {
    if (port == httpPort) return innerHttpPort;
    if (port == httpsPort) return innerHttpsPort;
    return port;
  }
  /// Waits, unless the emulator stops first; false when it stopped.
  bool Sleep(std::chrono::milliseconds duration);
  /// Counts one more request held by `gathering` and waits until `count`
  /// have come (or Reply::kGatherLimit has passed), unless the emulator
  /// stops first; false when it stopped.
  bool Gather(Gathering& gathering, std::size_t count);
  /// Whether the request carries "Bearer <current UAA token>" (or tokens are off).
  bool Authorized(const httplib::Request& req) const;
  /// Rewrites state.json (URLs, CA file, tokens). Call with `mutex` held.
  void WriteStateFileLocked() const;
};

/// A random version 4 UUID.
std::string NewGuid();
/// Makes up missing GUIDs and checks the app environments. Throws std::runtime_error.
void CompleteScenario(Scenario& scenario);
/// The app's routes; without routes of its own, one on the HTTPS listener.
std::vector<std::string> RoutesOf(const App& app, int httpsPort);
/// The JSON form of a recorded request (control API).
nlohmann::json RecordedToJson(const RecordedRequest& request);
Reply ReplyFromJson(const nlohmann::json& json);
nlohmann::json TokensToJson(const Tokens& tokens);

void SendJson(httplib::Response& res, int status, const nlohmann::json& body);
/// "Bearer", "bearer", "BEARER": the scheme is matched in any letter case.
std::string BearerToken(const httplib::Request& req);

// The peers. Each answers the requests of its paths and returns whether it did.
bool ServeTokens(Core& core, const httplib::Request& req, httplib::Response& res);
bool ServeService(Core& core, const httplib::Request& req, httplib::Response& res);
bool ServeCloudFoundry(Core& core, const httplib::Request& req, httplib::Response& res);
/// Apps' routes and the documents of the user's machine; answers 404 otherwise.
void ServeDocuments(Core& core, const httplib::Request& req, httplib::Response& res);

}  // namespace emulator
