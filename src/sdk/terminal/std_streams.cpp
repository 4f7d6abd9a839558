#include "sdk/terminal/std_streams.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <streambuf>
#include <string>

#include "sdk/platform/console.h"

namespace sdk::terminal {

namespace {

using platform::WriteAll;

// Set once the exit flush has run: what is written later (a static's
// destructor, say) goes out at once, as nothing would flush it again.
std::atomic<bool> exited{false};

// The text written is kept in the object's own buffer, not in a put area,
// so that every character, put() ones too, passes through here and a line
// break can end the line on a terminal.
class OutputBuffer final : public std::streambuf {
 public:
  OutputBuffer(int fd, bool lineBuffered) : fd_(fd), lineBuffered_(lineBuffered) {}

  bool Flush() {
    if (pending_.empty()) return true;
    bool ok = WriteAll(fd_, pending_.data(), pending_.size());
    pending_.clear();  // a failed write is not retried, as C's stdio drops it too
    return ok;
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? 0 : c;
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n <= 0) return 0;
    auto size = static_cast<size_t>(n);
    if (exited.load(std::memory_order_relaxed)) {
      if (!Flush() || !WriteAll(fd_, s, size)) return 0;
      return n;
    }
    // A large piece skips the buffer rather than being copied through it.
    if (pending_.size() + size > kCapacity) {
      if (!Flush()) return 0;
      if (size >= kCapacity) return WriteAll(fd_, s, size) ? n : 0;
    }
    pending_.append(s, size);
    if (lineBuffered_ && std::memchr(s, '\n', size) != nullptr && !Flush()) return 0;
    return n;
  }

  int sync() override { return Flush() ? 0 : -1; }

 private:
  static constexpr size_t kCapacity = 8192;
  int fd_;
  bool lineBuffered_;
  std::string pending_;
};

class InputBuffer final : public std::streambuf {
 public:
  explicit InputBuffer(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    long n = platform::ReadSome(fd_, buffer_, sizeof buffer_);
    if (n <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  char buffer_[4096];
};

// The three streams, never destroyed: a static's destructor may still write.
struct Streams {
  Streams()
      : outBuffer(platform::kStdoutDescriptor, platform::IsTerminal(platform::kStdoutDescriptor)),
        errBuffer(platform::kStderrDescriptor, false),
        inBuffer(platform::kStdinDescriptor),
        out(&outBuffer),
        err(&errBuffer),
        in(&inBuffer) {
    err.setf(std::ios_base::unitbuf);
    err.tie(&out);
    in.tie(&out);
  }

  OutputBuffer outBuffer;
  OutputBuffer errBuffer;
  InputBuffer inBuffer;
  std::ostream out;
  std::ostream err;
  std::istream in;
};

std::atomic<Streams*> built{nullptr};

// Through the stream buffers, not the streams: whatever buffer a stream was
// given since, the descriptors' own text must go out.
void flushAtExit() {
  if (Streams* s = built.load()) {
    s->outBuffer.Flush();
    s->errBuffer.Flush();
  }
  exited.store(true);
}

Streams& streams() {
  static Streams* all = [] {
    auto* s = new Streams();
    built.store(s);
    std::atexit(flushAtExit);
    return s;
  }();
  return *all;
}

}  // namespace

std::ostream& Stdout() { return streams().out; }
std::ostream& Stderr() { return streams().err; }
std::istream& Stdin() { return streams().in; }

bool WriteStdout(std::string_view text) {
  if (Streams* s = built.load()) s->out.flush();
  return WriteAll(platform::kStdoutDescriptor, text.data(), text.size());
}

void FlushStandardStreams() {
  if (Streams* s = built.load()) {
    s->out.flush();
    s->err.flush();
  }
}

}  // namespace sdk::terminal
