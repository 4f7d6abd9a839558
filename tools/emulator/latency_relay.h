#pragma once
// A TCP relay in front of a listener that holds every byte for half a round
// trip in each direction, so that a client on this machine pays the round
// trips of a distant one: connecting, the TLS handshake and every request
// and reply. Bytes keep their order and stream: a long transfer arrives one
// delay late, not one delay per chunk. Bandwidth is not limited.
// With no delay it is a plain relay: it puts a listener on a second
// address.

#include <chrono>
#include <memory>
#include <string>

namespace emulator {

class LatencyRelay {
 public:
  /// Listens on address:port (a numeric IPv4 address; port 0: any free
  /// port) and relays each connection to 127.0.0.1:targetPort. A round trip
  /// of 0 relays at once. Throws std::runtime_error.
  LatencyRelay(const std::string& address, int port, int targetPort,
               std::chrono::microseconds roundTrip);
  ~LatencyRelay();  // stops
  LatencyRelay(const LatencyRelay&) = delete;
  LatencyRelay& operator=(const LatencyRelay&) = delete;

  int Port() const;
  /// Closes the listener and every relayed connection, then joins.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace emulator
