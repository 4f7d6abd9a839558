/*
 * Builds the replies a test queues and hands them out to matching requests. The static builders
 * only fill in a Reply: fault, delay, padding and stray bytes are settings that whoever sends the
 * reply has to act on. ReplyQueue keeps entries in push order under one mutex, and Take gives out
 * a copy, using GlobMatch on the path and counting down the entry's uses.
 */
#include "reply_script.h"

namespace emulator {

Reply Reply::Json(int status, std::string json) {
  Reply r;
  r.status = status;
  r.body = std::move(json);
  return r;
}

Reply Reply::Text(int status, std::string text, std::string contentType) {
  Reply r;
  r.status = status;
  r.body = std::move(text);
  r.contentType = std::move(contentType);
  return r;
}

Reply Reply::NotJson(int status) {
  return Text(status,
              "<html><head><title>Gateway</title></head><body>Try again later</body></html>",
              "text/html");
}

Reply Reply::Redirect(int status, std::string location) {
  Reply r = Text(status, "");
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

Reply Reply::Dropped() {
  Reply r;
  r.fault = Fault::Drop;
  return r;
}

Reply Reply::DroppedMidBody(int status, std::string body) {
  // Half of an empty body would be nothing, so a stock report stands in to leave something to cut.
  Reply r =
      Json(status, body.empty()
                       ? std::string(R"({"status":"PASS","details":{"errors":[],"warnings":[]}})")
                       : std::move(body));
  r.fault = Fault::DropMidBody;
  return r;
}

Reply Reply::NeverEnding(int status, std::string firstBytes) {
  Reply r = Json(status, std::move(firstBytes));
  r.fault = Fault::NeverEnd;
  return r;
}

Reply Reply::EndingAtClose(int status, std::string body, std::string contentType) {
  Reply r = Text(status, std::move(body), std::move(contentType));
  r.fault = Fault::EndAtClose;
  return r;
}

Reply Reply::Slow(std::chrono::milliseconds delay) {
  Reply r;
  r.delay = delay;
  r.passThrough = true;
  return r;
}

Reply Reply::Huge(int status, std::string start, std::size_t size, std::string contentType) {
  Reply r = Text(status, std::move(start), std::move(contentType));
  r.paddedSize = size;
  return r;
}

Reply Reply::Twice(std::chrono::milliseconds after) {
  // Slow sets passThrough, so the peer's own answer goes out and is the one repeated.
  Reply r = Slow(std::chrono::milliseconds(0));
  r.strayRepeats = true;
  r.strayAfter = after;
  return r;
}

Reply& Reply::ThenStray(std::string raw, std::chrono::milliseconds after, bool close) {
  // Returns this same object, so a chain on a temporary must be copied or passed on within the
  // same expression.
  stray = std::move(raw);
  strayAfter = after;
  closeAfterStray = close;
  return *this;
}

std::string StrayReply(int status, const std::string& body, bool close,
                       const std::string& contentType) {
  static constexpr std::pair<int, const char*> kReasons[] = {{200, "OK"},
                                                             {401, "Unauthorized"},
                                                             {403, "Forbidden"},
                                                             {404, "Not Found"},
                                                             {408, "Request Timeout"},
                                                             {500, "Internal Server Error"},
                                                             {503, "Service Unavailable"}};
  // Stays for a status outside the table: 429 gives "HTTP/1.1 429 Unknown".
  const char* reason = "Unknown";
  for (const auto& [code, text] : kReasons) {
    if (code == status) reason = text;
  }
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  out += "Content-Type: " + contentType + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (close) out += "Connection: close\r\n";
  return out + "\r\n" + body;
}

bool GlobMatch(const std::string& pattern, const std::string& text) {
  // Iterative matcher with one backtrack point: linear enough for paths.
  std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    // The star is tested before the literal comparison; otherwise a "*" in the text would use it
    // up as one plain character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      // On a mismatch the latest star swallows one more character and matching resumes behind it.
      // With "/a*c" and "/abcc", mark goes from 2 to 3, then to 4, where the last "c" ends both.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void ReplyQueue::Push(std::string method, std::string pathPattern, Reply reply, int times) {
  // A stored 0 would fail the remaining > 0 test in Take and answer forever.
  if (times == 0) return;
  // Copies made by Take share this pointer, so all uses of the entry count into one Gathering.
  if (reply.gather > 1) reply.gathering = std::make_shared<Gathering>();
  std::lock_guard lock(mutex_);
  entries_.push_back({std::move(method), std::move(pathPattern), std::move(reply), times});
}

std::optional<Reply> ReplyQueue::Take(const std::string& method, const std::string& path,
                                      const std::string& bearer) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((it->method == "*" || it->method == method) && GlobMatch(it->pathPattern, path) &&
        (it->reply.forToken.empty() || it->reply.forToken == bearer)) {
      // Copied first, since erase destroys the entry. A negative count is never lowered, so that
      // entry stays until Clear.
      Reply reply = it->reply;
      if (it->remaining > 0 && --it->remaining == 0) entries_.erase(it);
      return reply;
    }
  }
  return std::nullopt;
}

void ReplyQueue::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t ReplyQueue::Pending() const {
  std::lock_guard lock(mutex_);
  // Counts entries, not uses: one pushed with times 3 counts as 1 until its third use.
  return entries_.size();
}

}  // namespace emulator
