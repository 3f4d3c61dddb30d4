/*
 * Checks the table that turns the browser's network error names into the status codes the UI
 * understands. It is a pure lookup on text: exact names are combined with a rule for certificate
 * errors, and whatever matches neither becomes Unknown.
 */
#include "host/webview/net_error_status.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// Several names may share a status, as the refused connection and the unsafe port do. Names are
// compared whole, so ERR_ABORTED and ERR_CONNECTION_ABORTED get different results. Certificate
// errors with a status of their own must win over the general ERR_CERT_ rule: a wrong date gives
// CertificateExpired, whereas a weak key falls through to CertificateIsInvalid. Matching is
// case-sensitive, and an empty text is Unknown rather than a failure.
TEST(NetErrorStatus, MapsNetworkErrorsToTheirStatus) {
  const struct {
    const char* errorText;
    WebErrorStatus expected;
  } cases[] = {
      {"net::ERR_NAME_NOT_RESOLVED", WebErrorStatus::HostNameNotResolved},
      {"net::ERR_CONNECTION_REFUSED", WebErrorStatus::CannotConnect},
      {"net::ERR_UNSAFE_PORT", WebErrorStatus::CannotConnect},
      {"net::ERR_TIMED_OUT", WebErrorStatus::Timeout},
      {"net::ERR_CONNECTION_TIMED_OUT", WebErrorStatus::Timeout},
      {"net::ERR_ABORTED", WebErrorStatus::OperationCanceled},
      {"net::ERR_CONNECTION_RESET", WebErrorStatus::ConnectionReset},
      {"net::ERR_CONNECTION_ABORTED", WebErrorStatus::ConnectionAborted},
      {"net::ERR_CONNECTION_CLOSED", WebErrorStatus::ConnectionAborted},
      {"net::ERR_INTERNET_DISCONNECTED", WebErrorStatus::Disconnected},
      {"net::ERR_ADDRESS_UNREACHABLE", WebErrorStatus::ServerUnreachable},
      {"net::ERR_CERT_COMMON_NAME_INVALID", WebErrorStatus::CertificateCommonNameIsIncorrect},
      {"net::ERR_CERT_DATE_INVALID", WebErrorStatus::CertificateExpired},
      {"net::ERR_BAD_SSL_CLIENT_AUTH_CERT", WebErrorStatus::ClientCertificateContainsErrors},
      {"net::ERR_CERT_REVOKED", WebErrorStatus::CertificateRevoked},
      {"net::ERR_CERT_AUTHORITY_INVALID", WebErrorStatus::CertificateIsInvalid},
      {"net::ERR_CERT_WEAK_KEY", WebErrorStatus::CertificateIsInvalid},  // any other ERR_CERT_
      {"net::ERR_EMPTY_RESPONSE", WebErrorStatus::ErrorHTTPInvalidServerResponse},
      {"net::ERR_INVALID_RESPONSE", WebErrorStatus::ErrorHTTPInvalidServerResponse},
      {"net::ERR_INVALID_HTTP_RESPONSE", WebErrorStatus::ErrorHTTPInvalidServerResponse},
      {"net::ERR_TOO_MANY_REDIRECTS", WebErrorStatus::RedirectFailed},
      {"net::ERR_UNSAFE_REDIRECT", WebErrorStatus::RedirectFailed},
      {"net::ERR_UNEXPECTED", WebErrorStatus::UnexpectedError},
      {"net::ERR_INVALID_AUTH_CREDENTIALS", WebErrorStatus::ValidAuthenticationCredentialsRequired},
      {"net::ERR_PROXY_AUTH_REQUESTED", WebErrorStatus::ValidProxyAuthenticationRequired},
      {"net::ERR_PROXY_AUTH_UNSUPPORTED", WebErrorStatus::ValidProxyAuthenticationRequired},
      {"ERR_NAME_NOT_RESOLVED", WebErrorStatus::HostNameNotResolved},  // without the prefix
      {"net::ERR_BLOCKED_BY_CLIENT", WebErrorStatus::Unknown},
      {"net::ERR_CERT", WebErrorStatus::Unknown},  // a prefix rule needs the underscore
      {"net::err_name_not_resolved", WebErrorStatus::Unknown},
      {"", WebErrorStatus::Unknown},
  };
  for (const auto& c : cases) {
    // The input is printed on a mismatch, because the loop would otherwise not show which row
    // failed.
    EXPECT_EQ(webErrorStatusFromNetError(c.errorText), c.expected) << c.errorText;
  }
}

}  // namespace
}  // namespace host
