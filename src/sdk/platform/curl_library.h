#pragma once
// libcurl as the transport uses it: the table of its functions (opened at
// run time from the system's library on Linux, linked in on Windows), the
// sockets it connects through, the wake-up of the I/O thread for a libcurl
// that cannot wake its own wait, and where the trust it verifies against is.

#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#ifndef CURL_DISABLE_DEPRECATION
#define CURL_DISABLE_DEPRECATION  // the bitmask protocol options, for older libcurl
#endif
#include <curl/curl.h>

#include <string>
#include <string_view>

namespace sdk::platform {

/// The libcurl functions the transport calls.
struct CurlFunctions {
  CURLcode (*global_init)(long);
  curl_version_info_data* (*version_info)(CURLversion);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_wait)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  // From 7.66.0 and 7.68.0; before them the I/O thread waits on a pipe of its own.
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMcode (*multi_wakeup)(CURLM*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_cleanup)(CURLM*);
};

/// The functions of a started libcurl (curl_global_init has run), found on
/// the first call. A libcurl that cannot be had, or is too old, ends the
/// process through CurlUnusable.
const CurlFunctions& Curl();

/// Says on standard error why libcurl cannot be used, and what to do, and
/// ends the process with exit code 1.
[[noreturn]] void CurlUnusable(const std::string& why);

/// A new socket, CURL_SOCKET_BAD when none can be made.
curl_socket_t OpenSocket(int family, int type, int protocol);

/// Closes a socket of OpenSocket: 0, or nonzero on an error.
int CloseSocket(curl_socket_t socket);

/// "127.0.0.1" and 443 of a socket's own end (`local`) or of its peer.
bool SocketAddress(curl_socket_t socket, bool local, std::string& ip, int& port);

/// Whether anything waits to be read on an idle socket: bytes, the peer's
/// close or an error.
bool SocketReadable(curl_socket_t socket);

/// A pipe whose read end a libcurl wait can watch, to end that wait early.
struct WakePipe {
  curl_socket_t readEnd = CURL_SOCKET_BAD;
  curl_socket_t writeEnd = CURL_SOCKET_BAD;
};

/// Opens both ends, not blocking; false when it cannot.
bool OpenWakePipe(WakePipe& pipe);
/// Makes the read end readable (a full pipe already is).
void SignalWakePipe(const WakePipe& pipe);
/// Reads all that waits on the read end.
void DrainWakePipe(const WakePipe& pipe);
/// Closes the ends that are open.
void CloseWakePipe(WakePipe& pipe);

/// Whether the named file can be read by this process.
bool FileReadable(const std::string& path);

/// The directories of authorities named by the environment (SSL_CERT_DIR)
/// where the TLS library reads such directories; else the empty text.
std::string CertificateDirectories();

/// Whether the directory has an entry whose name matches; false when it
/// cannot be read.
bool AnyDirectoryEntry(const char* directory, bool (*matches)(std::string_view name));

/// CURLOPT_SSL_OPTIONS to set on every transfer; 0: the option is left alone.
long TlsOptions();

}  // namespace sdk::platform
