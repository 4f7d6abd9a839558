// The one file that talks to libcurl, through the table of its functions
// that the platform layer gives (opened at run time on Linux, on the first
// request; linked in on Windows). Only libcurl's own API is used, never the
// TLS library's, so the OpenSSL, GnuTLS and Schannel builds all work.
//
// Every transfer of the process runs in one multi handle, driven by one I/O
// thread: connections, TLS sessions, the DNS cache and the loaded trust are
// kept there and reused by every later request, whichever thread sends it.
//
// A kept connection is only as good as its silence: bytes that a server sends
// on an idle connection (a proxy's "408" before it hangs up, a stray second
// reply) would be read as the reply to the next request sent on it, and every
// later exchange on that connection would be shifted by one. libcurl 7.88
// reuses such a connection, so the transport looks at it itself, just before
// a request goes out on a reused connection (see onPrereq).
#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "sdk/files/files.h"
#include "sdk/platform/curl_library.h"
#include "sdk/rest/curl_checks.h"
#include "sdk/rest/transport.h"
#include "sdk/rest/url.h"

namespace sdk::rest {

namespace detail {

std::string LibcurlVersionText(unsigned versionNum) {
  return std::to_string((versionNum >> 16) & 0xff) + "." +
         std::to_string((versionNum >> 8) & 0xff) + "." + std::to_string(versionNum & 0xff);
}

std::optional<std::string> LibcurlTooOld(unsigned versionNum) {
  if (versionNum >= kOldestLibcurl) return std::nullopt;
  return "it is version " + LibcurlVersionText(versionNum) + "; " +
         LibcurlVersionText(kOldestLibcurl) + " or later is needed";
}

namespace {
std::atomic<bool> optionHookSet{false};
OptionHook& optionHook() {
  static OptionHook hook;
  return hook;
}
}  // namespace

void SetOptionHookForTesting(OptionHook hook) {
  optionHookSet = static_cast<bool>(hook);
  optionHook() = std::move(hook);
}

}  // namespace detail

namespace {

using curlAPI = platform::CurlFunctions;
using platform::CurlUnusable;

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A password written into a URL must not reach a failure text.
std::string redactUserInfo(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  auto start = scheme + 3;
  auto end = url.find_first_of("/?#", start);
  auto at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + "redacted@" + url.substr(at + 1);
}

bool validHeaderField(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  }
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::string trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return "";
  auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string sizeText(std::uint64_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// "5ad8a5d6.0": how OpenSSL names a certificate in a hashed directory.
bool hashedCertificateName(std::string_view name) {
  auto dot = name.find('.');
  if (dot != 8 || dot + 1 >= name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (i < 8 ? !std::isxdigit(c) : i > 8 && !std::isdigit(c)) return false;
  }
  return true;
}

// Where the system's trust lives, as libcurl was built to find it. With
// OpenSSL, a hashed directory is read one authority at a time, when a chain
// names it; the bundle file holds the same authorities but is parsed whole.
struct systemTrust {
  bool openssl = false;
  std::string hashedDirectory;  // "" when there is none
};

const systemTrust& findSystemTrust(const curlAPI& api) {
  static const systemTrust trust = [&api] {
    systemTrust out;
    const curl_version_info_data* info = api.version_info(CURLVERSION_NOW);
    out.openssl = info != nullptr && info->ssl_version != nullptr &&
                  std::string_view(info->ssl_version).rfind("OpenSSL/", 0) == 0;
    CURL* probe = api.easy_init();
    char* path = nullptr;
    if (probe != nullptr && api.easy_getinfo(probe, CURLINFO_CAPATH, &path) == CURLE_OK && path) {
      if (platform::AnyDirectoryEntry(path, hashedCertificateName)) out.hashedDirectory = path;
    }
    if (probe != nullptr) api.easy_cleanup(probe);
    return out;
  }();
  return trust;
}

// The sockets libcurl opened through the transport, each with the number of
// requests it has carried, so that a reused connection can be told from a
// new one and looked at before it carries another.
class socketTable {
 public:
  void Opened(curl_socket_t fd) {
    std::lock_guard lock(mutex_);
    sockets_[fd] = {};
  }
  void Closed(curl_socket_t fd) {
    std::lock_guard lock(mutex_);
    sockets_.erase(fd);
  }
  // An HTTP/2 (or later) connection: it carries several requests at once,
  // and its bytes name the request they belong to, so waiting bytes are no
  // stray reply there.
  void Multiplexed(curl_socket_t fd) {
    std::lock_guard lock(mutex_);
    if (auto it = sockets_.find(fd); it != sockets_.end()) it->second.multiplexed = true;
  }
  struct use {
    curl_socket_t fd = CURL_SOCKET_BAD;  // not one of ours
    int before = 0;
    bool multiplexed = false;
  };
  // The socket of the connection between the two ends, counting one more
  // request on it.
  use Carry(std::string_view localIP, int localPort, std::string_view peerIP, int peerPort) {
    std::lock_guard lock(mutex_);
    for (auto& [fd, state] : sockets_) {
      std::string ip;
      int port = 0;
      if (!platform::SocketAddress(fd, true, ip, port) || port != localPort || ip != localIP) {
        continue;
      }
      if (!platform::SocketAddress(fd, false, ip, port) || port != peerPort || ip != peerIP) {
        continue;
      }
      return {fd, state.carried++, state.multiplexed};
    }
    return {};
  }

 private:
  struct entry {
    int carried = 0;  // requests
    bool multiplexed = false;
  };
  std::mutex mutex_;
  std::map<curl_socket_t, entry> sockets_;
};

curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t fd =
      platform::OpenSocket(address->family, address->socktype, address->protocol);
  if (fd == CURL_SOCKET_BAD) return CURL_SOCKET_BAD;
  static_cast<socketTable*>(user)->Opened(fd);
  return fd;
}

int onCloseSocket(void* user, curl_socket_t fd) {
  static_cast<socketTable*>(user)->Closed(fd);
  return platform::CloseSocket(fd);
}

// One request in flight: what libcurl's callbacks read and write.
struct transfer {
  const Request* request = nullptr;
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  char errorText[CURL_ERROR_SIZE] = {0};

  // A reused connection found holding unread bytes (or closed by its peer)
  // before the request went out on it: the request goes again, once, on a
  // new connection.
  socketTable* sockets = nullptr;
  curl_socket_t socket = CURL_SOCKET_BAD;  // of the connection, once known
  bool staleConnection = false;
  bool sentAfresh = false;

  Response response;
  bool headComplete = false;
  std::optional<bool> streaming;  // decided at the first body bytes of a reply
  bool sinkRefused = false;
  bool stoppedAtHead = false;
  // A request that stops at the head may still read a short body to the end
  // and drop it, so that its connection can carry the next request.
  std::chrono::steady_clock::time_point drainUntil{};
  bool tooLarge = false;

  // The request body, read piece by piece.
  size_t piece = 0;
  std::uint64_t offset = 0;  // within the piece
  platform::File file;       // the piece's file, while it is read
  bool bodyChanged = false;

  // Set by the I/O thread when libcurl is done with the transfer.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  CURLcode code = CURLE_OK;
};

// How long a short body after the head may take to arrive before the
// transfer ends anyway: the reply is the head, and a slow body must not
// hold it back.
constexpr auto kDrainTime = std::chrono::milliseconds(500);

// Whether the body after a head is announced by its length, short, and
// followed by a connection that stays open: then reading it to the end costs
// nothing and spares the next request a new connection.
bool shortBodyFollows(const Response& head) {
  constexpr std::uint64_t kShortBody = 64 * 1024;
  const std::string length = head.Get("Content-Length");
  if (length.empty() || length.size() > 6 ||
      length.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  std::string connection = head.Get("Connection");
  std::transform(connection.begin(), connection.end(), connection.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::stoull(length) <= kShortBody && connection.find("close") == std::string::npos;
}

// Ends the draining of a short body that does not arrive in time.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const transfer*>(user);
  return t->stoppedAtHead && std::chrono::steady_clock::now() > t->drainUntil ? 1 : 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: an interim reply (100 Continue) came before.
    t->response = Response{};
    t->headComplete = false;
    t->streaming.reset();
    if (t->socket != CURL_SOCKET_BAD && line.rfind("HTTP/1", 0) != 0)
      t->sockets->Multiplexed(t->socket);
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      t->response.StatusCode = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    }
  } else if (trim(line).empty()) {
    t->headComplete = true;
    if (t->request->HeadOnly() && t->response.StatusCode >= 200) {
      t->stoppedAtHead = true;
      if (!shortBodyFollows(t->response)) return 0;  // ends the transfer: the body is not wanted
      t->drainUntil = std::chrono::steady_clock::now() + kDrainTime;
    }
  } else {
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      t->response.Header.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<transfer*>(user);
  std::string_view bytes(data, size * count);
  if (t->stoppedAtHead) return bytes.size();  // a short body drained, not kept
  const Request& request = *t->request;
  if (!t->streaming) {
    t->streaming = request.Sink() && (!request.SinkWhen() || request.SinkWhen()(t->response));
  }
  if (*t->streaming) {
    if (!request.Sink()(bytes)) {
      t->sinkRefused = true;
      return 0;
    }
    return bytes.size();
  }
  if (t->response.Body.size() + bytes.size() > request.MaxBody()) {
    t->tooLarge = true;
    return 0;
  }
  if (t->response.Body.empty()) {
    // A body whose length is announced is held in one allocation of that
    // size, not grown by doubling: several large replies at once stay near
    // their sum. The request's ceiling bounds what a false length can cost.
    const std::string length = t->response.Get("Content-Length");
    if (request.MaxBody() != kNoLimit && !length.empty() && length.size() < 20 &&
        length.find_first_not_of("0123456789") == std::string::npos) {
      t->response.Body.reserve(std::min<std::uint64_t>(std::stoull(length), request.MaxBody()));
    }
  }
  t->response.Body.append(bytes);
  return bytes.size();
}

// Reads the request body: pieces in memory are copied, files read as they go.
size_t onRead(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<transfer*>(user);
  const auto& pieces = t->request->Content().Pieces();
  const size_t room = size * count;
  size_t written = 0;
  while (written < room && t->piece < pieces.size()) {
    const Payload::Piece& piece = pieces[t->piece];
    const std::uint64_t left = piece.Size - t->offset;
    if (left == 0) {
      t->file = platform::File();
      ++t->piece;
      t->offset = 0;
      continue;
    }
    const size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(left, room - written));
    if (piece.Path.empty()) {
      std::memcpy(buffer + written, piece.Bytes->data() + t->offset, chunk);
    } else {
      // Read on the I/O thread: a path that became a FIFO must not stall it.
      if (!t->file.IsOpen()) t->file = sdk::files::OpenRegular(piece.Path);
      if (!t->file.IsOpen() || !t->file.ReadAt(t->offset, buffer + written, chunk)) {
        // The file shrank, vanished or cannot be read since it was measured.
        t->bodyChanged = true;
        return CURL_READFUNC_ABORT;
      }
      written += chunk;
      t->offset += chunk;
      continue;
    }
    written += chunk;
    t->offset += chunk;
  }
  return written;
}

// Called once the connection of a request is set up or taken from the pool,
// before anything of the request is sent. A reused connection that has
// anything to read holds no answer of ours: stray bytes of its server, or
// its close. Aborting here sends nothing; libcurl then closes the
// connection (an aborted transfer never leaves its connection for reuse),
// and the I/O thread sends the request again on a new one.
int onPrereq(void* user, char* peerIP, char* localIP, int peerPort, int localPort) {
  auto* t = static_cast<transfer*>(user);
  if (peerIP == nullptr || localIP == nullptr) return CURL_PREREQFUNC_OK;
  const socketTable::use use = t->sockets->Carry(localIP, localPort, peerIP, peerPort);
  t->socket = use.fd;
  if (use.fd == CURL_SOCKET_BAD || use.before == 0 || use.multiplexed ||
      !platform::SocketReadable(use.fd)) {
    return CURL_PREREQFUNC_OK;
  }
  t->staleConnection = true;
  return CURL_PREREQFUNC_ABORT;
}

int onSeek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<transfer*>(user);
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  t->file = platform::File();
  t->piece = 0;
  t->offset = 0;
  return CURL_SEEKFUNC_OK;
}

class curlTransport final : public Transport {
 public:
  curlTransport() : api_(platform::Curl()), multi_(newMulti()) {
    if (api_.multi_wakeup == nullptr && !platform::OpenWakePipe(wakePipe_)) {
      CurlUnusable("no pipe to wake its thread");
    }
    io_ = std::thread([this] { loop(); });
  }

  ~curlTransport() override {
    {
      std::lock_guard lock(queueMutex_);
      stopping_ = true;
    }
    closed_.notify_all();
    wake();
    io_.join();
    api_.multi_cleanup(multi_);
    platform::CloseWakePipe(wakePipe_);
  }

  curlTransport(const curlTransport&) = delete;
  curlTransport& operator=(const curlTransport&) = delete;

  void CloseIdle() {
    std::unique_lock lock(queueMutex_);
    const std::uint64_t wanted = ++closeRequested_;
    wake();
    closed_.wait(lock, [&] { return closeDone_ >= wanted || stopping_; });
  }

  Result<Reply> Send(const Request& request) override {
    auto fail = [&request](const std::string& detail) -> Result<Reply> {
      return Error(OperationName(request.GetMethod()) + " \"" + redactUserInfo(request.URL()) +
                   "\": " + detail);
    };

    // Checked before libcurl sees the URL, whatever its own list allows.
    if (Status refused = CheckHTTPScheme(request.URL())) return fail(refused->Message());

    transfer t;
    t.request = &request;
    t.sockets = &sockets_;
    std::unique_ptr<CURL, void (*)(CURL*)> handle(api_.easy_init(), api_.easy_cleanup);
    if (!handle) return fail("cannot start a transfer");
    t.handle = handle.get();
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, api_.slist_free_all);
    auto addLine = [&](const std::string& line) {
      headers.reset(api_.slist_append(headers.release(), line.c_str()));
    };
    for (const auto& [name, value] : request.Header()) {
      if (!validHeaderField(name, value)) return fail("invalid header field " + name);
      // "Name;" is curl's way of sending a header with an empty value.
      addLine(value.empty() ? name + ";" : name + ": " + value);
    }
    const std::string& method = request.GetMethod();
    const Payload& body = request.Content();
    const bool hasBody = !body.Empty() || method == "POST" || method == "PUT" || method == "PATCH";
    if (!HasHeader(request.Header(), "Expect")) addLine("Expect:");
    if (hasBody && !HasHeader(request.Header(), "Content-Type")) addLine("Content-Type:");

    if (Status err = setOptions(t, request, hasBody, headers.get())) return fail(err->Message());

    {
      std::unique_lock lock(queueMutex_);
      queue_.push_back(&t);
      wake();  // under the lock: the I/O thread may replace multi_
    }
    {
      std::unique_lock lock(t.mutex);
      t.finished.wait(lock, [&t] { return t.done; });
    }

    if (t.headComplete || t.response.StatusCode > 0) {
      long status = 0;
      if (api_.easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0) {
        t.response.StatusCode = static_cast<int>(status);
      }
    }
    const bool gotHead = t.response.StatusCode > 0 && t.headComplete;
    std::optional<std::string> failure;
    if (t.sinkRefused) {
      failure = "the reply body could not be stored";
    } else if (t.tooLarge) {
      failure = "the reply is larger than " + sizeText(request.MaxBody());
    } else if (t.bodyChanged) {
      failure = "the file being sent changed or could not be read";
    } else if (t.code != CURLE_OK && !t.stoppedAtHead) {
      // Whatever ends a transfer after its head, when the head was all it
      // wanted, leaves the reply whole.
      failure = t.errorText[0] ? t.errorText : api_.easy_strerror(t.code);
    } else if (t.code == CURLE_OK && gotHead && cutAtClose(t, request)) {
      // Worded as libcurl words a cut in a chunked body.
      failure = "transfer closed with outstanding read data remaining";
    }
    if (!gotHead) return fail(failure.value_or("no reply received"));
    Reply reply{std::move(t.response), std::nullopt};
    if (failure) {
      reply.Broken =
          Error(OperationName(method) + " \"" + redactUserInfo(request.URL()) + "\": " + *failure);
    }
    return reply;
  }

 private:
  // Sets one option of a transfer, through the tests' hook when there is one.
  template <typename T>
  CURLcode setopt(CURL* h, const char* name, CURLoption option, T value) {
    if (detail::optionHookSet.load(std::memory_order_relaxed)) {
      switch (detail::optionHook()(name)) {
        case detail::OptionFault::Unknown:
          return CURLE_UNKNOWN_OPTION;
        case detail::OptionFault::Refused:
          return CURLE_BAD_FUNCTION_ARGUMENT;
        case detail::OptionFault::None:
          break;
      }
    }
    return api_.easy_setopt(h, option, value);
  }

  // Whether the body ended only where the peer closed the connection: an
  // HTTP/1.x reply with neither a length nor chunks. HTTP/2 and HTTP/3 frame
  // every body.
  bool endsAtClose(const transfer& t) const {
    long version = 0;
    if (api_.easy_getinfo(t.handle, CURLINFO_HTTP_VERSION, &version) != CURLE_OK ||
        (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1)) {
      return false;
    }
    curl_off_t length = -1;
    if (api_.easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length >= 0) {
      return false;
    }
    for (const auto& [name, value] : t.response.Header) {
      if (!SameHeaderName(name, "Transfer-Encoding")) continue;
      std::string coding = value;
      std::transform(coding.begin(), coding.end(), coding.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (coding.find("chunked") != std::string::npos) return false;
    }
    return true;
  }

  // Whether a body that went to the sink ended where the peer closed the
  // connection, short of its end: nothing in such a body's framing shows a
  // cut, so the request's own look at what the sink took decides.
  bool cutAtClose(const transfer& t, const Request& request) const {
    if (!request.SinkWhole() || t.stoppedAtHead) return false;
    // Undecided when no byte of the body came.
    const bool streamed = t.streaming.value_or(
        request.Sink() && (!request.SinkWhen() || request.SinkWhen()(t.response)));
    return streamed && endsAtClose(t) && !request.SinkWhole()();
  }

  Error notSet(const char* name, CURLcode code) const {
    return Error(std::string("cannot set ") + name + ": " + api_.easy_strerror(code));
  }

  // Every option counts: one that libcurl does not take ends the request
  // before anything is sent. The only one that may be missing is
  // CURLOPT_PREREQFUNCTION, which has a fallback below.
#define VANTLE_SET(option, value)                                              \
  if (CURLcode code_ = setopt(h, #option, option, value); code_ != CURLE_OK) { \
    return notSet(#option, code_);                                             \
  }

  Status setOptions(transfer& t, const Request& request, bool hasBody, curl_slist* headers) {
    CURL* h = t.handle;
    VANTLE_SET(CURLOPT_ERRORBUFFER, t.errorText);
    VANTLE_SET(CURLOPT_URL, request.URL().c_str());
    // http and https only, also for libcurl older than the string options
    // (7.85), which knows only the bitmask ones.
    constexpr long kHTTPOnly = CURLPROTO_HTTP | CURLPROTO_HTTPS;
    if (CURLcode code = setopt(h, "CURLOPT_PROTOCOLS_STR", CURLOPT_PROTOCOLS_STR, "http,https");
        code == CURLE_UNKNOWN_OPTION) {
      VANTLE_SET(CURLOPT_PROTOCOLS, kHTTPOnly);
    } else if (code != CURLE_OK) {
      return notSet("CURLOPT_PROTOCOLS_STR", code);
    }
    if (CURLcode code =
            setopt(h, "CURLOPT_REDIR_PROTOCOLS_STR", CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        code == CURLE_UNKNOWN_OPTION) {
      VANTLE_SET(CURLOPT_REDIR_PROTOCOLS, kHTTPOnly);
    } else if (code != CURLE_OK) {
      return notSet("CURLOPT_REDIR_PROTOCOLS_STR", code);
    }
    VANTLE_SET(CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy turns proxies off, the environment's variables included.
    VANTLE_SET(CURLOPT_PROXY, "");
    VANTLE_SET(CURLOPT_NOPROXY, "*");
    VANTLE_SET(CURLOPT_SSL_VERIFYPEER, 1L);
    VANTLE_SET(CURLOPT_SSL_VERIFYHOST, 2L);
    VANTLE_SET(CURLOPT_NOSIGNAL, 1L);
    VANTLE_SET(CURLOPT_USERAGENT, "vantle");
    VANTLE_SET(CURLOPT_PRIVATE, static_cast<void*>(&t));

    // The sockets, so that a reused connection can be looked at before a
    // request goes out on it (onPrereq).
    VANTLE_SET(CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    VANTLE_SET(CURLOPT_OPENSOCKETDATA, static_cast<void*>(&sockets_));
    VANTLE_SET(CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
    VANTLE_SET(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(&sockets_));
    if (CURLcode code = setopt(h, "CURLOPT_PREREQFUNCTION", CURLOPT_PREREQFUNCTION, onPrereq);
        code == CURLE_UNKNOWN_OPTION) {
      // libcurl before 7.80 offers no moment to look at a reused connection.
      // Its own check before reuse takes a readable idle plain socket for
      // dead, but its TLS check takes waiting bytes for a live connection:
      // there, a TLS connection carries one request only (TLS sessions are
      // still resumed).
      if (SameHeaderName(request.URL().substr(0, 6), "https:")) {
        VANTLE_SET(CURLOPT_FORBID_REUSE, 1L);
      }
    } else if (code != CURLE_OK) {
      return notSet("CURLOPT_PREREQFUNCTION", code);
    } else {
      VANTLE_SET(CURLOPT_PREREQDATA, static_cast<void*>(&t));
    }

    const TimeLimits& limits = request.Limits();
    VANTLE_SET(CURLOPT_CONNECTTIMEOUT_MS,
               static_cast<long>(std::chrono::milliseconds(limits.Connect).count()));
    // Less than one byte a second over the whole stall time: nothing moves.
    VANTLE_SET(CURLOPT_LOW_SPEED_LIMIT, 1L);
    VANTLE_SET(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.Stall.count()));
    if (request.TimeLimit()) {
      VANTLE_SET(CURLOPT_TIMEOUT_MS, static_cast<long>(request.TimeLimit()->count()));
    }
    if (request.HeadOnly()) {
      VANTLE_SET(CURLOPT_XFERINFOFUNCTION, onProgress);
      VANTLE_SET(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
      VANTLE_SET(CURLOPT_NOPROGRESS, 0L);
    }

    // The trust. libcurl keys reused connections and TLS sessions on these
    // settings, so nothing verified under one set is reused under another.
    const std::string certFile = envValue("SSL_CERT_FILE");
    if (!certFile.empty() && !platform::FileReadable(certFile)) {
      return Error("cannot read the certificate file named by SSL_CERT_FILE");
    }
    const std::string certDir = platform::CertificateDirectories();
    const systemTrust& system = findSystemTrust(api_);
    if (system.openssl && !system.hashedDirectory.empty()) {
      // The system store as its hashed directory, never the whole bundle.
      VANTLE_SET(CURLOPT_CAINFO, certFile.empty() ? nullptr : certFile.c_str());
      const std::string caPath =
          certDir.empty() ? system.hashedDirectory : certDir + ":" + system.hashedDirectory;
      VANTLE_SET(CURLOPT_CAPATH, caPath.c_str());  // libcurl keeps a copy
    } else {
      if (!certFile.empty()) VANTLE_SET(CURLOPT_CAINFO, certFile.c_str());
      if (!certDir.empty()) VANTLE_SET(CURLOPT_CAPATH, certDir.c_str());
    }
    if (const long tlsOptions = platform::TlsOptions(); tlsOptions != 0) {
      VANTLE_SET(CURLOPT_SSL_OPTIONS, tlsOptions);
    }

    const std::string& method = request.GetMethod();
    const Payload& body = request.Content();
    if (hasBody) {
      VANTLE_SET(CURLOPT_POST, 1L);
      VANTLE_SET(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.Size()));
      if (body.Pieces().size() == 1 && body.Pieces().front().Path.empty()) {
        VANTLE_SET(CURLOPT_POSTFIELDS, body.Pieces().front().Bytes->data());
      } else {
        VANTLE_SET(CURLOPT_READFUNCTION, onRead);
        VANTLE_SET(CURLOPT_READDATA, static_cast<void*>(&t));
        VANTLE_SET(CURLOPT_SEEKFUNCTION, onSeek);
        VANTLE_SET(CURLOPT_SEEKDATA, static_cast<void*>(&t));
      }
      if (method != "POST") VANTLE_SET(CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
      VANTLE_SET(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      VANTLE_SET(CURLOPT_NOBODY, 1L);
    } else {
      VANTLE_SET(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    VANTLE_SET(CURLOPT_HTTPHEADER, headers);
    VANTLE_SET(CURLOPT_HEADERFUNCTION, onHeader);
    VANTLE_SET(CURLOPT_HEADERDATA, static_cast<void*>(&t));
    VANTLE_SET(CURLOPT_WRITEFUNCTION, onBody);
    VANTLE_SET(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    return std::nullopt;
  }
#undef VANTLE_SET

  // A request stopped before it was sent because its reused connection was
  // stale goes again, on a new connection; false when it cannot.
  bool sendAfresh(transfer& t, CURLcode code) {
    if (code != CURLE_ABORTED_BY_CALLBACK || !t.staleConnection || t.sentAfresh) return false;
    t.staleConnection = false;
    t.sentAfresh = true;
    t.errorText[0] = '\0';
    return setopt(t.handle, "CURLOPT_FRESH_CONNECT", CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
           api_.multi_add_handle(multi_, t.handle) == CURLM_OK;
  }

  CURLM* newMulti() {
    CURLM* multi = api_.multi_init();
    if (multi == nullptr) CurlUnusable("it cannot start a transfer");
    // The conventions of browsers: 6 connections per host; the listing keeps
    // at most 12 transfers in flight.
    api_.multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    return multi;
  }

  // The I/O thread: adds queued transfers, runs them all, and hands each
  // back to its sender when libcurl is done with it.
  void loop() {
    int running = 0;
    for (;;) {
      {
        std::lock_guard lock(queueMutex_);
        if (stopping_) break;
        if (closeRequested_ > closeDone_ && running == 0 && queue_.empty()) {
          // A new multi handle starts with no connections; the old one
          // closes its own.
          api_.multi_cleanup(multi_);
          multi_ = newMulti();
          closeDone_ = closeRequested_;
          closed_.notify_all();
        }
        for (transfer* t : queue_) {
          // A transfer libcurl refuses is over before it began.
          if (api_.multi_add_handle(multi_, t->handle) != CURLM_OK) finish(*t, CURLE_OUT_OF_MEMORY);
        }
        queue_.clear();
      }
      api_.multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* message = api_.multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        void* user = nullptr;
        api_.easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &user);
        const CURLcode code = message->data.result;
        api_.multi_remove_handle(multi_, message->easy_handle);
        auto* t = static_cast<transfer*>(user);
        if (!sendAfresh(*t, code)) finish(*t, code);
      }
      wait();
    }
  }

  // Ends the I/O thread's wait early: new work, a close, the end.
  void wake() {
    if (api_.multi_wakeup != nullptr) {
      api_.multi_wakeup(multi_);
    } else {
      platform::SignalWakePipe(wakePipe_);
    }
  }

  // Waits until a transfer can move, a wake-up or a second has passed.
  void wait() {
    if (api_.multi_poll != nullptr) {
      api_.multi_poll(multi_, nullptr, 0, 1000, nullptr);
      return;
    }
    curl_waitfd woken{wakePipe_.readEnd, CURL_WAIT_POLLIN, 0};
    api_.multi_wait(multi_, &woken, 1, 1000, nullptr);
    platform::DrainWakePipe(wakePipe_);
  }

  // Hands a transfer back to its sender.
  static void finish(transfer& t, CURLcode code) {
    std::lock_guard lock(t.mutex);
    t.code = code;
    t.done = true;
    t.finished.notify_one();
  }

  const curlAPI& api_;
  socketTable sockets_;  // before multi_: its connections close into it
  CURLM* multi_;
  std::mutex queueMutex_;
  std::deque<transfer*> queue_;
  bool stopping_ = false;
  std::uint64_t closeRequested_ = 0;
  std::uint64_t closeDone_ = 0;
  std::condition_variable closed_;
  platform::WakePipe wakePipe_;  // only with a libcurl that cannot wake its own wait
  std::thread io_;
};

curlTransport& processTransport() {
  static curlTransport transport;
  return transport;
}

}  // namespace

Transport& DefaultTransport() { return processTransport(); }

void CloseIdleConnections() { processTransport().CloseIdle(); }

}  // namespace sdk::rest
