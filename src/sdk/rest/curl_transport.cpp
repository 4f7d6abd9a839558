// The one file that talks to libcurl. It lives in the I/O module, so it may
// only use header-only parts of the rest of the tree.
#include "sdk/rest/curl_transport.h"

#include <curl/curl.h>
#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>

namespace sdk::rest {
namespace {

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(data).str();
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

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const TransportRequest* request = nullptr;
  Response response;
  bool headComplete = false;
  std::optional<bool> streaming;  // decided at the first body bytes of a reply
  bool sinkRefused = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: an interim reply (100 Continue) came before.
    t->response = Response{};
    t->headComplete = false;
    t->streaming.reset();
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      t->response.StatusCode = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    }
  } else if (trim(line).empty()) {
    t->headComplete = true;
  } else {
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      t->response.Header.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view bytes(data, size * count);
  const TransportRequest& request = *t->request;
  if (!t->streaming) {
    t->streaming = request.Sink && (!request.SinkWhen || request.SinkWhen(t->response));
  }
  if (*t->streaming) {
    if (!request.Sink(bytes)) {
      t->sinkRefused = true;
      return 0;
    }
  } else {
    t->response.Body.append(bytes);
  }
  return bytes.size();
}

// The system's CA bundle, read once: SSL_CERT_FILE adds to it.
const std::string& systemBundle(CURL* handle) {
  static std::once_flag once;
  static std::string bundle;
  std::call_once(once, [handle] {
    char* path = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &path) == CURLE_OK && path) {
      bundle = readFile(path).value_or("");
    }
  });
  return bundle;
}

std::string defaultCAPath(CURL* handle) {
  char* path = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CAPATH, &path) == CURLE_OK && path) return path;
  return "";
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

// The system's trusted authorities as a hashed directory, or "" when the
// system has none. OpenSSL reads from such a directory only the authority a
// server's chain names, when it names it; the bundle file holds the same
// authorities but is parsed whole (some 150 certificates, most of the
// process's work for a small request) for every connection.
const std::string& systemCADirectory(CURL* handle) {
  static std::once_flag once;
  static std::string directory;
  std::call_once(once, [handle] {
    std::string path = defaultCAPath(handle);
    if (path.empty()) return;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
      if (hashedCertificateName(entry->d_name)) {
        directory = path;
        break;
      }
    }
    closedir(dir);
  });
  return directory;
}

class curlTransport final : public Transport {
 public:
  curlTransport() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  Exchange Send(const TransportRequest& request) override {
    Exchange exchange;
    auto fail = [&](const std::string& detail) {
      exchange.Failure = Error(OperationName(request.Method) + " \"" + redactUserInfo(request.URL) +
                               "\": " + detail);
      return exchange;
    };

    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return fail("cannot start a transfer");
    CURL* h = handle.get();

    // The list of header lines, plus what we tell curl to leave out.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto addLine = [&headers](const std::string& line) {
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    for (const auto& [name, value] : request.Header) {
      if (!validHeaderField(name, value)) return fail("invalid header field " + name);
      // "Name;" is curl's way of sending a header with an empty value.
      addLine(value.empty() ? name + ";" : name + ": " + value);
    }
    bool hasBody = !request.Body.empty() || request.Method == "POST" || request.Method == "PUT" ||
                   request.Method == "PATCH";
    if (!HasHeader(request.Header, "Expect")) addLine("Expect:");
    if (!HasHeader(request.Header, "Connection")) addLine("Connection: close");
    if (hasBody && !HasHeader(request.Header, "Content-Type")) addLine("Content-Type:");

    char errorText[CURL_ERROR_SIZE] = {0};
    Transfer transfer;
    transfer.request = &request;

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_URL, request.URL.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy turns proxies off, the environment's variables included.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "vantle");
    if (request.Timeout) {
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.Timeout->count()));
    }

    // Trust: the system store, plus SSL_CERT_FILE and SSL_CERT_DIR (OpenSSL
    // reads a colon-separated list of directories). The system store is its
    // hashed directory where there is one; otherwise the bundle file, and as
    // a CA blob replaces that file, the blob then carries the bundle too.
    std::string certFile = envValue("SSL_CERT_FILE");
    std::string certDir = envValue("SSL_CERT_DIR");
    if (!certFile.empty() && access(certFile.c_str(), R_OK) != 0) {
      return fail("cannot read the certificate file named by SSL_CERT_FILE");
    }
    const std::string& systemDirectory = systemCADirectory(h);
    std::string caBlob;
    std::string caPath = certDir;
    if (!systemDirectory.empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, certFile.empty() ? nullptr : certFile.c_str());
      caPath += (caPath.empty() ? "" : ":") + systemDirectory;
    } else {
      if (!certFile.empty()) {
        auto extra = readFile(certFile);
        if (!extra) return fail("cannot read the certificate file named by SSL_CERT_FILE");
        caBlob = systemBundle(h) + "\n" + *extra;
        curl_blob blob{caBlob.data(), caBlob.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
      }
      std::string system = defaultCAPath(h);
      if (!caPath.empty() && !system.empty()) caPath += ":" + system;
    }
    if (!caPath.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, caPath.c_str());

    if (hasBody) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.Body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.Body.data());
      if (request.Method != "POST") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
      }
    } else if (request.Method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.Method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(h);

    if (transfer.headComplete || transfer.response.StatusCode > 0) {
      long status = 0;
      if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0) {
        transfer.response.StatusCode = static_cast<int>(status);
      }
      if (transfer.response.StatusCode > 0) exchange.Reply = std::move(transfer.response);
    }
    if (transfer.sinkRefused) return fail("the reply body could not be stored");
    if (code != CURLE_OK) return fail(errorText[0] ? errorText : curl_easy_strerror(code));
    if (!exchange.Reply) return fail("no reply received");
    return exchange;
  }
};

}  // namespace

Transport& CurlTransport() {
  static curlTransport transport;
  return transport;
}

}  // namespace sdk::rest
