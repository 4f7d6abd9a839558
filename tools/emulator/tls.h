#pragma once
// The emulator's own certificate authority and the server certificate it
// signs for 127.0.0.1, localhost and the second address 127.0.0.2, made
// fresh at every start.

#include <memory>
#include <string>

struct x509_st;
struct evp_pkey_st;

namespace emulator {

class TlsIdentity {
 public:
  /// Throws std::runtime_error when OpenSSL fails.
  static TlsIdentity Generate();

  ~TlsIdentity();
  TlsIdentity(TlsIdentity&&) noexcept;
  TlsIdentity& operator=(TlsIdentity&&) noexcept;

  const std::string& CaPem() const { return caPem_; }
  /// Borrowed; the listener takes its own references.
  x509_st* ServerCertificate() const { return cert_; }
  evp_pkey_st* ServerKey() const { return key_; }

 private:
  TlsIdentity() = default;
  std::string caPem_;
  x509_st* cert_ = nullptr;
  evp_pkey_st* key_ = nullptr;
};

}  // namespace emulator
