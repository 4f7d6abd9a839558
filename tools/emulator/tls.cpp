/*
 * Makes a throwaway two-level certificate chain in memory: a self-signed CA and one server
 * certificate signed with the CA's key. Generate drives the helpers in a fixed order, because
 * public key, names and extensions must all be in place before X509_sign covers them. Only the
 * CA's PEM text and the server's certificate and key outlive that call; the CA key is freed on
 * return, so nothing more can be signed with it. The resulting object owns two raw OpenSSL
 * pointers, which its move operations hand over and its destructor frees.
 */
#include "tls.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <utility>

namespace emulator {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate generation failed: ") + what);
}

// P-256 keys: quick to make, accepted by every TLS stack we talk to.
KeyPtr newKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

// The value is OpenSSL's configuration syntax. Both certificates go into the context because some
// values are computed from them: "hash" digests the key of cert, and "keyid:always" copies the key
// identifier of issuer.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy at the end of the list (-1), so ext still belongs to this function
  // and is freed below.
  check(X509_add_ext(cert, ext, -1) == 1, "extension");
  X509_EXTENSION_free(ext);
}

CertPtr newCertificate(EVP_PKEY* subjectKey, const char* commonName) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "certificate");
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  serial[0] &= 0x7f;  // keep it positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr,
        "serial");
  BN_free(bn);
  // Back-dated a little so that clocks a few minutes apart still agree.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Counted from now, not from notBefore: 30 days are 2,592,000 seconds, so the whole validity
  // span is 30 days and one hour.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  check(X509_set_pubkey(cert.get(), subjectKey) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("vantle emulator"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return cert;
}

std::string toPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr && PEM_write_bio_X509(bio, cert) == 1, "PEM");
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text has to be copied before BIO_free.
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

}  // namespace

TlsIdentity TlsIdentity::Generate() {
  KeyPtr caKey = newKey();
  CertPtr ca = newCertificate(caKey.get(), "vantle emulator local CA");
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  // pathlen:0 lets this CA sign end certificates but no further CA below it.
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Must come before the server certificate is built, whose authority key identifier is taken from
  // this extension.
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signature");

  KeyPtr serverKey = newKey();
  CertPtr server = newCertificate(serverKey.get(), "127.0.0.1");
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
  addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  // Clients match the host they dialled against these names, so an address or name missing here
  // fails verification.
  addExtension(server.get(), ca.get(), NID_subject_alt_name,
               "IP:127.0.0.1,IP:127.0.0.2,DNS:localhost");
  addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "server signature");

  TlsIdentity identity;
  identity.caPem_ = toPem(ca.get());
  // release passes ownership to identity; from here its destructor frees both objects.
  identity.cert_ = server.release();
  identity.key_ = serverKey.release();
  return identity;
}

TlsIdentity::~TlsIdentity() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

// The source is left with null pointers, which both OpenSSL free functions accept, so destroying
// it is harmless.
TlsIdentity::TlsIdentity(TlsIdentity&& other) noexcept
    : caPem_(std::move(other.caPem_)),
      cert_(std::exchange(other.cert_, nullptr)),
      key_(std::exchange(other.key_, nullptr)) {}

TlsIdentity& TlsIdentity::operator=(TlsIdentity&& other) noexcept {
  // Without this test a self-move would free both objects and then store the dangling pointers
  // again.
  if (this != &other) {
    X509_free(cert_);
    EVP_PKEY_free(key_);
    caPem_ = std::move(other.caPem_);
    cert_ = std::exchange(other.cert_, nullptr);
    key_ = std::exchange(other.key_, nullptr);
  }
  return *this;
}

}  // namespace emulator
