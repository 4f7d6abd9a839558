#pragma once
// Replies that a test queues in advance. A queued reply answers matching
// requests before the emulated peer sees them, so a scenario can say "401
// once, then normal" or "409 on the download" without touching the peers.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace emulator {

/// The requests that a gathering reply holds so far (see Reply::gather).
struct Gathering {
  std::size_t arrived = 0;  // under the emulator's stop lock
};

enum class Fault {
  None,
  Drop,         // close the connection without sending anything
  DropMidBody,  // send the headers and half of the announced body, then close
  NeverEnd,     // send the headers and the body, then keep the reply open until Stop
  EndAtClose,   // send the headers with neither a length nor chunks, the body, then close
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // waited before answering
  Fault fault = Fault::None;
  /// After the delay, let the emulated peer answer as usual (status and body unused).
  bool passThrough = false;
  /// When larger than the body: the body, then spaces up to this many bytes,
  /// made while sent, so that a huge reply costs the test no memory.
  std::size_t paddedSize = 0;
  /// Bytes written on the same connection `strayAfter` after this reply
  /// (which must have a body), unasked, as a proxy's "408" before it hangs
  /// up or a reply sent twice; the connection then serves on, or is closed
  /// with `closeAfterStray`. See StrayReply for a whole HTTP reply.
  std::string stray;
  std::chrono::milliseconds strayAfter{0};
  bool closeAfterStray = false;
  /// The stray bytes are this reply again, status line and headers included.
  bool strayRepeats = false;
  /// Only requests that carry this bearer token take the reply; others pass
  /// it by. Empty: any request. A retry with a renewed token is then never
  /// taken for a first request, whatever order they arrive in.
  std::string forToken;
  /// Each request that takes a use of the entry is held until this many
  /// have taken one (at most `kGatherLimit` after it came), then answered
  /// after its delay: they reach the client together, however their sending
  /// was spread. Those that come later are not held. 0 or 1: none is held.
  std::size_t gather = 0;
  static constexpr std::chrono::seconds kGatherLimit{10};
  /// Shared by the uses of one queue entry; made by ReplyQueue::Push.
  std::shared_ptr<Gathering> gathering;

  /// The usual answer, sent a second time, unasked, `after` later.
  static Reply Twice(std::chrono::milliseconds after);
  /// This reply, followed `after` later by the unasked bytes `raw`.
  Reply& ThenStray(std::string raw, std::chrono::milliseconds after, bool close = false);

  static Reply Json(int status, std::string json);
  static Reply Text(int status, std::string text, std::string contentType = "text/plain");
  /// An HTML error page where JSON is expected.
  static Reply NotJson(int status = 200);
  static Reply Redirect(int status, std::string location);
  static Reply Dropped();
  static Reply DroppedMidBody(int status = 200, std::string body = {});
  static Reply NeverEnding(int status = 200, std::string firstBytes = {});
  /// `body` ended only by the close of the connection, as an HTTP/1.0 server
  /// or a proxy that does not chunk sends a body of unknown length; whole or
  /// cut, the close is the same.
  static Reply EndingAtClose(int status, std::string body, std::string contentType);
  /// The usual answer, only later.
  static Reply Slow(std::chrono::milliseconds delay);
  /// `start`, then spaces: `size` bytes in all, announced in Content-Length.
  static Reply Huge(int status, std::string start, std::size_t size,
                    std::string contentType = "application/json");
};

/// A whole HTTP/1.1 reply as it goes on the wire, with Content-Length and,
/// when `close`, "Connection: close".
std::string StrayReply(int status, const std::string& body, bool close = false,
                       const std::string& contentType = "application/json");

/// "*" matches any run of characters, "/" included; everything else is literal.
bool GlobMatch(const std::string& pattern, const std::string& text);

/// Thread-safe list of queued replies; the oldest matching entry answers.
class ReplyQueue {
 public:
  /// times < 0: the reply answers forever.
  void Push(std::string method, std::string pathPattern, Reply reply, int times);
  /// Takes one use of the oldest entry matching the request (its bearer
  /// token, if any, for entries bound to one), if any.
  std::optional<Reply> Take(const std::string& method, const std::string& path,
                            const std::string& bearer = "");
  void Clear();
  std::size_t Pending() const;

 private:
  struct Entry {
    std::string method;  // "*" for any
    std::string pathPattern;
    Reply reply;
    int remaining;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace emulator
