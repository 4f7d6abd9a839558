// The one file that talks to libcurl. It lives in the I/O module, so it may
// only use header-only parts of the rest of the tree.
#include "sdk/rest/curl_transport.h"

#include <curl/curl.h>
#include <dirent.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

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

// What connections trust: certificate files, parsed whole, and hashed
// directories (colon-separated, as OpenSSL reads them), from which OpenSSL
// reads one authority at a time, when a chain names it.
struct Trust {
  std::vector<std::string> files;
  std::string directories;

  std::string Key() const {
    std::string key;
    for (const auto& file : files) key += file + '\n';
    return key + '\n' + directories;
  }
};

// The system store, plus SSL_CERT_FILE and SSL_CERT_DIR. The system store is
// its hashed directory where there is one, otherwise libcurl's bundle file.
Trust trustFor(CURL* handle, const std::string& certFile, const std::string& certDir) {
  Trust trust;
  if (!certFile.empty()) trust.files.push_back(certFile);
  trust.directories = certDir;
  auto addDirectory = [&trust](const std::string& directory) {
    if (directory.empty()) return;
    trust.directories += (trust.directories.empty() ? "" : ":") + directory;
  };
  const std::string& systemDirectory = systemCADirectory(handle);
  if (!systemDirectory.empty()) {
    addDirectory(systemDirectory);
    return trust;
  }
  char* bundle = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle != nullptr) {
    trust.files.emplace_back(bundle);
  }
  addDirectory(defaultCAPath(handle));
  return trust;
}

bool opensslBackend() {
  static const bool openssl = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->ssl_version != nullptr &&
           std::string_view(info->ssl_version).rfind("OpenSSL/", 0) == 0;
  }();
  return openssl;
}

CURLcode installStore(CURL*, void* context, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

// What the process keeps for each set of trust settings (a run of the
// program has one; tests change them between requests): the certificate
// store, and the TLS sessions begun under it.
//
// The store is built once and shared by every connection; libcurl would build
// it afresh for each, and parsing even one authority's certificate is a good
// part of a small request's work.
//
// A TLS session outlives its connection: the next connection to the same
// server resumes it instead of a full handshake with its certificate checks.
// Every request still opens a connection of its own, and every session began
// with a certificate verified under the very same settings: sessions are
// never shared across settings, which libcurl cannot tell apart once the
// store comes from here.
class trustCache {
 public:
  struct Entry {
    X509_STORE* store = nullptr;  // null: libcurl loads the trust itself
    CURLSH* sessions = nullptr;   // null: no session is kept
  };

  trustCache() = default;
  trustCache(const trustCache&) = delete;
  trustCache& operator=(const trustCache&) = delete;
  ~trustCache() {
    for (auto& [key, entry] : entries_) {
      if (entry.sessions != nullptr) curl_share_cleanup(entry.sessions);
      if (entry.store != nullptr) X509_STORE_free(entry.store);
    }
  }

  /// The entry for `trust`, made on first use; `withStore` builds the store
  /// too. False when its certificate files cannot be loaded.
  bool For(const Trust& trust, bool withStore, Entry& out) {
    std::lock_guard lock(mutex_);
    const std::string key = trust.Key();
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      Entry entry;
      if (withStore && !(entry.store = buildStore(trust))) return false;
      entry.sessions = curl_share_init();
      if (entry.sessions != nullptr) {
        curl_share_setopt(entry.sessions, CURLSHOPT_LOCKFUNC, lockSessions);
        curl_share_setopt(entry.sessions, CURLSHOPT_UNLOCKFUNC, unlockSessions);
        curl_share_setopt(entry.sessions, CURLSHOPT_USERDATA, this);
        curl_share_setopt(entry.sessions, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      }
      it = entries_.emplace(key, entry).first;
    }
    out = it->second;
    return true;
  }

 private:
  static X509_STORE* buildStore(const Trust& trust) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return nullptr;
    bool loaded = true;
    for (const auto& file : trust.files) {
      loaded = loaded && X509_STORE_load_locations(store, file.c_str(), nullptr) == 1;
    }
    if (!trust.directories.empty()) {
      loaded = loaded && X509_STORE_load_locations(store, nullptr, trust.directories.c_str()) == 1;
    }
    if (!loaded) {
      X509_STORE_free(store);
      return nullptr;
    }
    // What libcurl sets on the stores it builds.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return store;
  }
  static void lockSessions(CURL*, curl_lock_data, curl_lock_access, void* self) {
    static_cast<trustCache*>(self)->sessionMutex_.lock();
  }
  static void unlockSessions(CURL*, curl_lock_data, void* self) {
    static_cast<trustCache*>(self)->sessionMutex_.unlock();
  }

  std::mutex mutex_;         // guards entries_
  std::mutex sessionMutex_;  // what libcurl takes around the shared sessions
  std::map<std::string, Entry> entries_;
};

// libcurl's set-up, before any other libcurl call of the process.
struct curlGlobal {
  curlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

class curlTransport final : public Transport {
 public:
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

    std::string certFile = envValue("SSL_CERT_FILE");
    if (!certFile.empty() && access(certFile.c_str(), R_OK) != 0) {
      return fail("cannot read the certificate file named by SSL_CERT_FILE");
    }
    const Trust trust = trustFor(h, certFile, envValue("SSL_CERT_DIR"));
    trustCache::Entry cached;
    if (!trust_.For(trust, opensslBackend(), cached)) {
      return fail("cannot load the trusted certificates");
    }
    if (cached.sessions != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, cached.sessions);
    std::string caBlob;
    if (cached.store != nullptr) {
      curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
      curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, installStore);
      curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, cached.store);
    } else {
      // A CA blob replaces libcurl's bundle file, so it carries every file.
      if (trust.files.size() == 1) {
        curl_easy_setopt(h, CURLOPT_CAINFO, trust.files.front().c_str());
      } else {
        for (const auto& file : trust.files) {
          auto content = readFile(file);
          if (!content) return fail("cannot read the certificate file " + file);
          caBlob += *content + "\n";
        }
        curl_blob blob{caBlob.data(), caBlob.size(), CURL_BLOB_NOCOPY};
        if (trust.files.empty()) {
          curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
        } else {
          curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        }
      }
      curl_easy_setopt(h, CURLOPT_CAPATH,
                       trust.directories.empty() ? nullptr : trust.directories.c_str());
    }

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

 private:
  curlGlobal global_;  // first: initialised before the cache
  trustCache trust_;
};

}  // namespace

Transport& CurlTransport() {
  static curlTransport transport;
  return transport;
}

}  // namespace sdk::rest
