// libcurl is opened at run time, on the first request, from the system (by
// its stable SONAME on Linux, by its full path on macOS, where dyld's shared
// cache holds it and a bare name would depend on fallback paths), so that the
// program is one file and the commands that send nothing never load it.
#include "sdk/platform/curl_library.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <type_traits>
#include <vector>

#include "sdk/rest/curl_checks.h"

namespace sdk::platform {

namespace {

#ifdef __ELF__
// Tells packagers and ldd-like tools which library is opened at run time
// (the ELF note of the "dlopen metadata" convention).
#define VANTLE_DLOPEN_JSON                                                             \
  "[{\"feature\":\"http\",\"description\":\"HTTP and TLS for every network command\"," \
  "\"priority\":\"required\",\"soname\":[\"libcurl.so.4\",\"libcurl-gnutls.so.4\"]}]"
struct dlopenNote {
  std::uint32_t namesz, descsz, type;
  char name[4];
  alignas(4) char json[sizeof(VANTLE_DLOPEN_JSON)];
};
[[gnu::used, gnu::section(".note.dlopen")]] alignas(4) const dlopenNote kDlopenNote = {
    4, sizeof(VANTLE_DLOPEN_JSON), 0x407c0c0a, "FDO", VANTLE_DLOPEN_JSON};
#endif

#ifdef __APPLE__
constexpr const char* kLibraries[] = {"/usr/lib/libcurl.4.dylib"};
constexpr const char* kInstallAdvice =
    "macOS ships it as /usr/lib/libcurl.4.dylib; VANTLE_LIBCURL names another";
#else
constexpr const char* kLibraries[] = {"libcurl.so.4", "libcurl-gnutls.so.4"};
constexpr const char* kInstallAdvice = "install the libcurl4 package (or libcurl3-gnutls)";
#endif

// VANTLE_LIBCURL names the library to open instead (a name or a path; more
// than one separated by ":"), for a libcurl outside the loader's path.
std::vector<std::string> candidates() {
  std::vector<std::string> names;
  const char* chosen = std::getenv("VANTLE_LIBCURL");
  if (chosen == nullptr || *chosen == '\0') return {std::begin(kLibraries), std::end(kLibraries)};
  std::string_view rest = chosen;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    if (colon != 0) names.emplace_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return names;
}

}  // namespace

[[noreturn]] void CurlUnusable(const std::string& why) {
  std::fprintf(stderr, "vantle: cannot load libcurl (%s); %s\n", why.c_str(), kInstallAdvice);
  std::fflush(stderr);
  std::exit(1);
}

const CurlFunctions& Curl() {
  static const CurlFunctions api = [] {
    void* library = nullptr;
    std::string tried;
    for (const auto& name : candidates()) {
      library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (library != nullptr) break;
      tried += (tried.empty() ? "" : ", ") + name;
    }
    if (library == nullptr) CurlUnusable("tried " + tried);
    CurlFunctions out{};
    auto bind = [library](auto& slot, const char* name) {
      void* symbol = dlsym(library, name);
      if (symbol == nullptr) CurlUnusable(std::string("it has no ") + name + ": too old");
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    bind(out.version_info, "curl_version_info");
    // Before the other functions: a libcurl too old to have them says so.
    const curl_version_info_data* info = out.version_info(CURLVERSION_NOW);
    if (info == nullptr) CurlUnusable("it does not tell its version");
    if (auto old = rest::detail::LibcurlTooOld(info->version_num)) CurlUnusable(*old);
    bind(out.global_init, "curl_global_init");
    bind(out.easy_init, "curl_easy_init");
    bind(out.easy_setopt, "curl_easy_setopt");
    bind(out.easy_getinfo, "curl_easy_getinfo");
    bind(out.easy_cleanup, "curl_easy_cleanup");
    bind(out.easy_strerror, "curl_easy_strerror");
    bind(out.slist_append, "curl_slist_append");
    bind(out.slist_free_all, "curl_slist_free_all");
    bind(out.multi_init, "curl_multi_init");
    bind(out.multi_setopt, "curl_multi_setopt");
    bind(out.multi_add_handle, "curl_multi_add_handle");
    bind(out.multi_remove_handle, "curl_multi_remove_handle");
    bind(out.multi_perform, "curl_multi_perform");
    bind(out.multi_wait, "curl_multi_wait");
    // Both or neither: the one waits for what the other wakes.
    out.multi_poll = reinterpret_cast<decltype(out.multi_poll)>(dlsym(library, "curl_multi_poll"));
    out.multi_wakeup =
        reinterpret_cast<decltype(out.multi_wakeup)>(dlsym(library, "curl_multi_wakeup"));
    if (out.multi_poll == nullptr || out.multi_wakeup == nullptr)
      out.multi_poll = nullptr, out.multi_wakeup = nullptr;
    bind(out.multi_info_read, "curl_multi_info_read");
    bind(out.multi_cleanup, "curl_multi_cleanup");
    if (out.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) CurlUnusable("it failed to start");
    return out;
  }();
  return api;
}

curl_socket_t OpenSocket(int family, int type, int protocol) {
  const int fd = ::socket(family, type, protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  return fd;
}

int CloseSocket(curl_socket_t socket) { return ::close(socket); }

bool SocketAddress(curl_socket_t socket, bool local, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  if ((local ? ::getsockname(socket, any, &size) : ::getpeername(socket, any, &size)) != 0) {
    return false;
  }
  char text[INET6_ADDRSTRLEN] = {0};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return false;
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return false;
    port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  ip = text;
  return true;
}

bool SocketReadable(curl_socket_t socket) {
  pollfd entry{socket, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool OpenWakePipe(WakePipe& pipe) {
  // pipe and fcntl rather than pipe2, which macOS lacks.
  int ends[2] = {-1, -1};
  if (::pipe(ends) != 0) return false;
  for (const int end : ends) {
    const int flags = ::fcntl(end, F_GETFL);
    if (flags < 0 || ::fcntl(end, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(end, F_SETFD, FD_CLOEXEC) != 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
  }
  pipe.readEnd = ends[0];
  pipe.writeEnd = ends[1];
  return true;
}

void SignalWakePipe(const WakePipe& pipe) {
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] auto written = ::write(pipe.writeEnd, &byte, 1);
}

void DrainWakePipe(const WakePipe& pipe) {
  char drained[64];
  while (::read(pipe.readEnd, drained, sizeof drained) > 0) {
  }
}

void CloseWakePipe(WakePipe& pipe) {
  for (curl_socket_t* end : {&pipe.readEnd, &pipe.writeEnd}) {
    if (*end >= 0) ::close(*end);
    *end = CURL_SOCKET_BAD;
  }
}

bool FileReadable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

std::string CertificateDirectories() {
  const char* value = std::getenv("SSL_CERT_DIR");
  return value ? value : "";
}

bool AnyDirectoryEntry(const char* directory, bool (*matches)(std::string_view name)) {
  DIR* dir = opendir(directory);
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (matches(entry->d_name)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

long TlsOptions() { return 0; }  // libcurl's defaults

}  // namespace sdk::platform
