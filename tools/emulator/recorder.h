#pragma once
// The requests the emulator received, in arrival order, for tests to assert on.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace emulator {

struct FilePart {
  std::string name;      // form field name
  std::string filename;  // as written in Content-Disposition, escapes kept
  std::string contentType;
  std::string content;
};

struct RecordedRequest {
  std::size_t seq = 0;  // 1, 2, ... in arrival order
  std::string scheme;   // "http" or "https"
  std::string method;
  std::string path;    // decoded path, without query
  std::string target;  // request target as received, query included
  std::string query;   // raw query text after "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;                                          // empty for multipart requests
  std::vector<FilePart> parts;                               // multipart form parts
  /// Sent by the emulator itself (the validator and generator fetching a URL).
  bool fromEmulator = false;

  /// Value of the first header of that name (any letter case); empty if none.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  /// Decoded value of the first query parameter of that name; empty if none.
  std::string Param(const std::string& name) const;
};

class Recorder {
 public:
  void Add(RecordedRequest request);
  std::vector<RecordedRequest> All() const;
  void Clear();
  /// Blocks until at least n requests were recorded since the last Clear, or timeout.
  bool WaitFor(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  std::size_t next_ = 1;
};

}  // namespace emulator
