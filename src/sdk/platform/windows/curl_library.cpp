// libcurl is linked in (static, with Schannel): the Windows certificate store
// is the trust, and the program is still one file.
#include "sdk/platform/curl_library.h"

// Winsock 2 before windows.h, which would bring the older winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "sdk/platform/windows/win32.h"

namespace sdk::platform {

[[noreturn]] void CurlUnusable(const std::string& why) {
  std::fprintf(stderr, "vantle: cannot use libcurl (%s)\n", why.c_str());
  std::fflush(stderr);
  std::exit(1);
}

const CurlFunctions& Curl() {
  static const CurlFunctions api = [] {
    CurlFunctions out{};
    out.global_init = curl_global_init;
    out.version_info = curl_version_info;
    out.easy_init = curl_easy_init;
    out.easy_setopt = curl_easy_setopt;
    out.easy_getinfo = curl_easy_getinfo;
    out.easy_cleanup = curl_easy_cleanup;
    out.easy_strerror = curl_easy_strerror;
    out.slist_append = curl_slist_append;
    out.slist_free_all = curl_slist_free_all;
    out.multi_init = curl_multi_init;
    out.multi_setopt = curl_multi_setopt;
    out.multi_add_handle = curl_multi_add_handle;
    out.multi_remove_handle = curl_multi_remove_handle;
    out.multi_perform = curl_multi_perform;
    out.multi_wait = curl_multi_wait;
    out.multi_poll = curl_multi_poll;
    out.multi_wakeup = curl_multi_wakeup;
    out.multi_info_read = curl_multi_info_read;
    out.multi_cleanup = curl_multi_cleanup;
    // Also starts Winsock, which the sockets below need.
    if (out.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) CurlUnusable("it failed to start");
    return out;
  }();
  return api;
}

curl_socket_t OpenSocket(int family, int type, int protocol) {
  const SOCKET socket = ::socket(family, type, protocol);
  return socket == INVALID_SOCKET ? CURL_SOCKET_BAD : socket;
}

int CloseSocket(curl_socket_t socket) { return ::closesocket(socket); }

bool SocketAddress(curl_socket_t socket, bool local, std::string& ip, int& port) {
  sockaddr_storage address{};
  int size = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  if ((local ? ::getsockname(socket, any, &size) : ::getpeername(socket, any, &size)) != 0) {
    return false;
  }
  char text[INET6_ADDRSTRLEN] = {0};
  if (address.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return false;
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return false;
    port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  ip = text;
  return true;
}

bool SocketReadable(curl_socket_t socket) {
  WSAPOLLFD entry{};
  entry.fd = socket;
  entry.events = POLLRDNORM;
  return ::WSAPoll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
}

// The linked libcurl wakes its own wait (curl_multi_wakeup): no pipe is
// ever asked for.
bool OpenWakePipe(WakePipe&) { return false; }
void SignalWakePipe(const WakePipe&) {}
void DrainWakePipe(const WakePipe&) {}
void CloseWakePipe(WakePipe& pipe) { pipe = WakePipe{}; }

bool FileReadable(const std::string& path) {
  HANDLE file = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// Schannel reads no directories of authorities; SSL_CERT_FILE is its only
// addition to the Windows store.
std::string CertificateDirectories() { return std::string(); }

bool AnyDirectoryEntry(const char* directory, bool (*matches)(std::string_view name)) {
  const std::wstring pattern = win32::Widen(std::string(directory) + "\\*");
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    found = matches(win32::Narrow(entry.cFileName));
  } while (!found && FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

// Schannel fails a chain whose revocation it cannot learn (an authority
// without a revocation list, a network that cannot reach it); best effort
// still refuses a certificate it knows to be revoked.
long TlsOptions() { return CURLSSLOPT_REVOKE_BEST_EFFORT; }

}  // namespace sdk::platform
