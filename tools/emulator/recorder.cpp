/*
 * Keeps received requests in a list guarded by one mutex and wakes waiting tests whenever one is
 * added. Readers get copies, so a returned list stays fixed while requests keep arriving.
 */
#include "recorder.h"

#include <strings.h>

#include "url.h"

namespace emulator {

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

std::string RecordedRequest::Param(const std::string& name) const {
  for (const auto& [key, value] : ParseQuery(query)) {
    if (key == name) return value;
  }
  return {};
}

void Recorder::Add(RecordedRequest request) {
  {
    std::lock_guard lock(mutex_);
    // Numbered under the same lock as the append, so list order and seq agree; Clear leaves next_
    // alone.
    request.seq = next_++;
    requests_.push_back(std::move(request));
  }
  changed_.notify_all();
}

std::vector<RecordedRequest> Recorder::All() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void Recorder::Clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool Recorder::WaitFor(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate runs before any sleep, so requests already recorded count too.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

}  // namespace emulator
