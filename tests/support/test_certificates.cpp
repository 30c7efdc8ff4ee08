// Building X.509 certificates with OpenSSL's own API: EC keys, version 3
// certificates with the extensions a verifying client looks at, and PEM
// text out.
#include "support/test_certificates.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace dutylamp::testing {
namespace {

// These deleters let keys and certificates be freed on every path, including the exceptions thrown
// by require.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

// Every OpenSSL failure in this file becomes a std::runtime_error whose message begins with
// "TestCa: ".
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TestCa: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "cannot make a P-256 key");
  return key;
}

// The extension is built from OpenSSL's configuration text, such as "critical,CA:TRUE".
// X509_add_ext stores its own copy, so the built extension is freed whether or not adding
// succeeded.
void addExtension(X509* certificate, X509V3_CTX& context, int nid, const std::string& value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  require(extension != nullptr, "cannot make an extension");
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  require(added, "cannot add an extension");
}

// These are offsets from the current time, and negative values lie in the past.
struct Seconds {
  long notBefore, notAfter;  // from now
};

// A certificate for `subjectKey` named `commonName`, signed with
// `issuerKey` by `issuer`, or self-signed when `issuer` is null.
Certificate makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName,
                            const std::vector<std::string>& dnsNames, Seconds validity,
                            X509* issuer, EVP_PKEY* issuerKey) {
  Certificate certificate(X509_new());
  require(certificate != nullptr, "cannot make a certificate");
  X509* x = certificate.get();
  // Version 2 is X.509 version 3, because the field counts from zero. Version 3 is what permits
  // extensions.
  require(X509_set_version(x, 2) == 1, "cannot set the version");
  // A random serial: a client may refuse two certificates of one issuer
  // with the same serial.
  const std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> serial(BN_new(), BN_free);
  require(serial != nullptr &&
              BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x)) != nullptr,
          "cannot set the serial number");
  require(X509_gmtime_adj(X509_getm_notBefore(x), validity.notBefore) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(x), validity.notAfter) != nullptr,
          "cannot set the validity");
  require(X509_set_pubkey(x, subjectKey) == 1, "cannot set the key");
  X509_NAME* name = X509_get_subject_name(x);
  require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                     -1, 0) == 1,
          "cannot set the name");
  // When there is no issuer, the certificate names itself as its issuer, which makes it
  // self-signed.
  require(X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1,
          "cannot set the issuer");

  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The public key is set before this context is used. That order lets "hash" derive the subject
  // key identifier, and "keyid:always" reads the identifier from the issuer's certificate.
  X509V3_set_ctx(&context, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
  // A certificate without an issuer is always a CA, and a certificate with one is always a server
  // leaf.
  const bool ca = issuer == nullptr;
  addExtension(x, context, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  addExtension(x, context, NID_key_usage,
               ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  addExtension(x, context, NID_subject_key_identifier, "hash");
  if (!ca) {
    addExtension(x, context, NID_authority_key_identifier, "keyid:always");
    addExtension(x, context, NID_ext_key_usage, "serverAuth");
    std::string names;
    // For example, {"localhost", "a.test"} gives "DNS:localhost,DNS:a.test". An empty list adds no
    // alternative names at all, which issueForCommonName relies on.
    for (const std::string& dns : dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    if (!names.empty()) addExtension(x, context, NID_subject_alt_name, names);
  }
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's size, which is above 0 on success.
  require(X509_sign(x, issuerKey, EVP_sha256()) > 0, "cannot sign");
  return certificate;
}

template <class Write>
std::string pem(Write write) {
  std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
  require(bio != nullptr && write(bio.get()) == 1, "cannot write PEM");
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so the string is built from the returned length.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string certificateText(X509* certificate) {
  return pem([certificate](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
}

}  // namespace

struct TestCa::State {
  Key key;
  Certificate certificate;
  std::string pem;
};

TestCa::TestCa(const std::string& name) : state_(std::make_unique<State>()) {
  state_->key = newKey();
  // The CA is valid from one day ago for ten years and signs itself with its own key.
  constexpr long kDay = 24 * 60 * 60;
  state_->certificate = makeCertificate(state_->key.get(), name, {}, {-kDay, 3650 * kDay}, nullptr,
                                        state_->key.get());
  state_->pem = certificateText(state_->certificate.get());
}

TestCa::~TestCa() = default;

const std::string& TestCa::certificatePem() const { return state_->pem; }

std::string TestCa::hashedFileName() const {
  char name[32];
  // The subject-name hash is printed as eight hex digits followed by ".0", the first slot in a
  // hashed CA folder.
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(state_->certificate.get()));
  return name;
}

TlsCredentials TestCa::issue(const std::vector<std::string>& dnsNames, Validity validity) const {
  // The first name also becomes the common name, so at least one name is required.
  require(!dnsNames.empty(), "a server certificate needs a name");
  return issueNamed(dnsNames.front(), dnsNames, validity);
}

TlsCredentials TestCa::issueForCommonName(const std::string& commonName) const {
  return issueNamed(commonName, {}, Validity::kCurrent);
}

TlsCredentials TestCa::issueNamed(const std::string& commonName,
                                  const std::vector<std::string>& dnsNames,
                                  Validity validity) const {
  constexpr long kHour = 60 * 60;
  // kCurrent runs from an hour ago to a day ahead. kExpired runs from 48 hours ago to 24 hours
  // ago, so it has ended before any test runs.
  const Seconds seconds = validity == Validity::kCurrent ? Seconds{-kHour, 24 * kHour}
                                                         : Seconds{-48 * kHour, -24 * kHour};
  const Key key = newKey();
  const Certificate certificate = makeCertificate(key.get(), commonName, dnsNames, seconds,
                                                  state_->certificate.get(), state_->key.get());
  TlsCredentials credentials;
  credentials.certificate = certificateText(certificate.get());
  // The private key is written unencrypted, since no cipher or passphrase is given.
  credentials.key = pem([&key](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return credentials;
}

}  // namespace dutylamp::testing
