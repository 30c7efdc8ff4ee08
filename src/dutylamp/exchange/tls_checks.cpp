// The OpenSSL hooks of the TLS checks: one verifies the server's chain and
// then looks for the names a host is checked against, one watches the end
// of a handshake for OpenSSL's reason, and the report's words for both.
#include "dutylamp/exchange/tls_checks.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace dutylamp {
namespace {

// Where OpenSSL keeps the TlsFindings of a connection's SSL_CTX: the slot
// for an application's own data, which libcurl leaves unused.
constexpr int kFindingsSlot = 0;

// Whether `certificate` lists a DNS name or an IP address among its
// subject alternative names: the only names a host is checked against.
bool namesAHost(X509* certificate) {
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  bool found = false;
  for (int i = 0; names != nullptr && !found && i < sk_GENERAL_NAME_num(names); ++i) {
    const int type = sk_GENERAL_NAME_value(names, i)->type;
    found = type == GEN_DNS || type == GEN_IPADD;
  }
  GENERAL_NAMES_free(names);
  return found;
}

// Called by OpenSSL in place of its own chain verification, which it calls
// first: a chain it refuses keeps its reason.
int verifyChain(X509_STORE_CTX* chain, void* findings) {
  const int verified = X509_verify_cert(chain);
  if (verified != 1) return verified;
  if (namesAHost(X509_STORE_CTX_get0_cert(chain))) return 1;
  static_cast<TlsFindings*>(findings)->noAlternativeName = true;
  X509_STORE_CTX_set_error(chain, X509_V_ERR_HOSTNAME_MISMATCH);
  return 0;
}

// Called by OpenSSL as a handshake goes on. When it ends in failure, its
// reason is the oldest on OpenSSL's error queue, where libcurl reads it.
void watchHandshake(const SSL* ssl, int where, int result) {
  if (where != SSL_CB_CONNECT_EXIT || result > 0) return;
  const unsigned long error = ERR_peek_error();
  if (ERR_GET_LIB(error) != ERR_LIB_SSL || ERR_GET_REASON(error) != SSL_R_WRONG_VERSION_NUMBER) {
    return;
  }
  auto* findings =
      static_cast<TlsFindings*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), kFindingsSlot));
  findings->wrongVersionNumber = true;
}

}  // namespace

CURLcode addTlsChecks(CURL*, void* sslContext, void* findings) noexcept {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  if (SSL_CTX_set_ex_data(context, kFindingsSlot, findings) != 1) return CURLE_OUT_OF_MEMORY;
  SSL_CTX_set_cert_verify_callback(context, verifyChain, findings);
  SSL_CTX_set_info_callback(context, watchHandshake);
  return CURLE_OK;
}

std::string describeTlsFailure(CURLcode code, std::string cause, const TlsFindings& findings,
                               std::string_view trusted) {
  // A bundle that does not parse is found only when a handshake starts.
  if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE) {
    if (findings.noAlternativeName) {
      cause =
          "SSL: the certificate names no subject alternative name; the host must be one of them, "
          "its common name does not count";
    }
    return cause.append(" (").append(trusted).append(")");
  }
  if (code == CURLE_SSL_CONNECT_ERROR && findings.wrongVersionNumber) {
    cause.append(" (the server does not speak TLS on this port)");
  }
  return cause;
}

}  // namespace dutylamp
