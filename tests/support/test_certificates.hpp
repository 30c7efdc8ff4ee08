// Certificates made while the tests run, never stored with the sources: a
// CA of the test's own and the server certificates it signs, valid now or
// already expired, for the TLS loopback servers.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dutylamp::testing {

// A server's certificate and private key, PEM each.
struct TlsCredentials {
  std::string certificate;
  std::string key;
};

class TestCa {
 public:
  enum class Validity {
    kCurrent,  // from an hour ago to a day from now
    kExpired,  // from two days ago to one day ago
  };

  // A self-signed CA named `name` with a fresh P-256 key. Throws
  // std::runtime_error when OpenSSL fails, which it does not short of memory.
  explicit TestCa(const std::string& name);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA's certificate, as a DUTYLAMP_CA_FILE or a system store holds it.
  [[nodiscard]] const std::string& certificatePem() const;
  // The file name under which a CA folder such as /etc/ssl/certs holds
  // this certificate, as c_rehash names it ("1a2b3c4d.0").
  [[nodiscard]] std::string hashedFileName() const;

  // A server certificate for `dnsNames` (its subject alternative names; the
  // first is also its common name), signed by this CA.
  [[nodiscard]] TlsCredentials issue(const std::vector<std::string>& dnsNames,
                                     Validity validity = Validity::kCurrent) const;
  // A current server certificate named by its common name alone, without
  // subject alternative names, signed by this CA: a client then checks the
  // host against `commonName`, whatever bytes it holds.
  [[nodiscard]] TlsCredentials issueForCommonName(const std::string& commonName) const;

 private:
  // A server certificate with `commonName` as its subject and `dnsNames`
  // (none: no such extension) as its alternative names.
  [[nodiscard]] TlsCredentials issueNamed(const std::string& commonName,
                                          const std::vector<std::string>& dnsNames,
                                          Validity validity) const;

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dutylamp::testing
