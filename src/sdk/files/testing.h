#pragma once
// For tests that hand a FIFO to code that must refuse it: should the refusal
// break, the read would wait forever for a writer. One comes along after a
// while, so that the test fails instead of hanging.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace sdk::files::testing {

class LateFIFOWriter {
 public:
  explicit LateFIFOWriter(std::string path, std::chrono::seconds after = std::chrono::seconds(10))
      : thread_([this, path = std::move(path), after] {
          std::unique_lock lock(mutex_);
          if (finished_.wait_for(lock, after, [this] { return done_; })) return;
          const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        }) {}
  ~LateFIFOWriter() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    finished_.notify_one();
    thread_.join();
  }
  LateFIFOWriter(const LateFIFOWriter&) = delete;
  LateFIFOWriter& operator=(const LateFIFOWriter&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the others are built
};

}  // namespace sdk::files::testing
