// vantle-emulator: the local stand-in for vantle's remote peers, as a process.

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "emulator.h"

namespace {

// Printed to standard output for --help. The options and defaults named here are matched by hand
// to the parsing in main, so a new option has to be added in both places.
const char* const kHelp =
    R"(Usage: vantle-emulator [--port N] [--tls-port M] [--state-dir DIR] [--scenario FILE]
                      [--latency-ms MS] [--second-address]

A local stand-in for the remote services of vantle, for tests, demos and
benchmarks. It must never be used as a real service: it holds no real data,
accepts the tokens it issued itself and listens on loopback addresses only.

It plays the generator and validator service, the Cloud Foundry API v2 with
the apps' routes, the UAA (/oauth/token) and IAM (/oidc/token) token
endpoints and a document server, on one HTTP and one HTTPS listener.

  --port N         HTTP port (default: any free port)
  --tls-port M     HTTPS port (default: any free port)
  --state-dir DIR  where ca.pem (the CA to trust, e.g. via SSL_CERT_FILE) and
                   state.json (URLs and current tokens) are written
                   (default: a temporary directory, removed at exit)
  --scenario FILE  scenario to load at start (JSON, see tools/emulator/README.md)
  --latency-ms MS  round trip added to every connection, half each way, so
                   that connecting, TLS handshakes, requests and replies pay
                   it as over a distant link (default: 0, none)
  --second-address answer on 127.0.0.2 as well, at the same ports: another
                   host to a client (the certificate names it too)
  --help           this text

Script it over HTTP while it runs: /__emulator/scenario, /__emulator/queue,
/__emulator/requests, /__emulator/tokens, /__emulator/info.
Stop it with SIGINT or SIGTERM.
)";

// Accepts a decimal number from 0 to 65535 that takes up the whole text: "8080x" stops at the "x"
// and fails, and an empty text fails because strtol consumes nothing. A number too big for long
// comes back as the largest or smallest long and falls to the range check. On failure port keeps
// its old value.
bool portArg(const char* text, int& port) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

// Up to a minute: enough for any link worth measuring.
bool latencyArg(const char* text, std::chrono::milliseconds& latency) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // Both ends are allowed, so 60000 passes and 60001 does not; 0 means no added delay.
  if (end == text || *end != '\0' || value < 0 || value > 60000) return false;
  latency = std::chrono::milliseconds(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  emulator::Options options;
  std::string scenarioFile;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option that needs a value but comes last matches none of its branches and falls through
    // to the final else, which is why the message there says "incomplete".
    bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--port" && hasValue) {
      // The ++i consumes the value, so the loop does not read it again as an option. The comma
      // expression prints the message and then returns 2, the exit status for bad arguments;
      // failures at run time return 1.
      if (!portArg(argv[++i], options.httpPort)) return std::cerr << "bad --port\n", 2;
    } else if (arg == "--tls-port" && hasValue) {
      if (!portArg(argv[++i], options.httpsPort)) return std::cerr << "bad --tls-port\n", 2;
    } else if (arg == "--latency-ms" && hasValue) {
      if (!latencyArg(argv[++i], options.latency)) return std::cerr << "bad --latency-ms\n", 2;
    } else if (arg == "--second-address") {
      options.secondAddress = true;
    } else if (arg == "--state-dir" && hasValue) {
      options.stateDir = argv[++i];
    } else if (arg == "--scenario" && hasValue) {
      scenarioFile = argv[++i];
    } else {
      std::cerr << "vantle-emulator: unknown or incomplete argument '" << arg
                << "'\nTry 'vantle-emulator --help'.\n";
      return 2;
    }
  }

  // Block the stop signals before any thread starts, then wait for them here.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Threads inherit this mask. Without it, a signal delivered to another thread would take its
  // default action and end the process before sigwait could take it and Stop() could run.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    // The emulator takes its options by value, so the local copy can still be read for the output
    // below. If anything later in the block throws, the destructor stops the emulator before the
    // handler prints.
    emulator::Emulator emu(options);
    if (!scenarioFile.empty()) {
      std::ifstream in(scenarioFile);
      if (!in) throw std::runtime_error("cannot read " + scenarioFile);
      std::stringstream text;
      text << in.rdbuf();
      // Loaded before Start() binds the listeners, so no request is served ahead of the scenario.
      // An unreadable or invalid file ends the process with status 1 before any URL is printed.
      emu.LoadScenarioJson(text.str());
    }
    emu.Start();
    // Printed only after Start(), because a port given as 0 is not known until the listeners are
    // bound.
    std::cout << "vantle-emulator (local stand-in, not a real service)\n"
              << "http  " << emu.HttpUrl() << "\n"
              << "https " << emu.HttpsUrl() << "\n"
              << "ca    " << emu.CaFile() << "\n";
    if (options.secondAddress) {
      std::cout << "second http  " << emu.SecondHttpUrl() << "\n"
                << "second https " << emu.SecondHttpsUrl() << "\n";
    }
    if (options.latency.count() > 0) {
      std::cout << "latency " << options.latency.count() << " ms round trip\n";
    }
    // The state line comes last: readers wait for it.
    std::cout << "state " << emu.StateDir() << "/state.json\n" << std::flush;
    int signal = 0;
    // The main thread sleeps here while the emulator serves. A signal that arrived during start-up
    // is still pending and ends the wait at once.
    sigwait(&stopSignals, &signal);
    emu.Stop();
  } catch (const std::exception& e) {
    std::cerr << "vantle-emulator: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
