#include "host/webview/net_error_status.h"

#include <array>
#include <utility>

namespace host {

namespace {

using S = WebErrorStatus;

// Exact names first; the prefix rules below catch the families.
constexpr std::array<std::pair<std::string_view, WebErrorStatus>, 27> kExact{{
    {"ERR_NAME_NOT_RESOLVED", S::HostNameNotResolved},
    {"ERR_NAME_RESOLUTION_FAILED", S::HostNameNotResolved},
    {"ERR_CONNECTION_REFUSED", S::CannotConnect},
    {"ERR_CONNECTION_FAILED", S::CannotConnect},
    // The browser refuses to connect to ports it considers unsafe (e.g. 1): same outcome for
    // the user as a refused connection.
    {"ERR_UNSAFE_PORT", S::CannotConnect},
    {"ERR_TIMED_OUT", S::Timeout},
    {"ERR_CONNECTION_TIMED_OUT", S::Timeout},
    {"ERR_ABORTED", S::OperationCanceled},
    {"ERR_CONNECTION_RESET", S::ConnectionReset},
    {"ERR_CONNECTION_ABORTED", S::ConnectionAborted},
    // The server ended the connection (TCP FIN) mid-exchange: the connection was cut from the
    // far end, which is "aborted"; "disconnected" is reserved for the local network going away.
    {"ERR_CONNECTION_CLOSED", S::ConnectionAborted},
    {"ERR_INTERNET_DISCONNECTED", S::Disconnected},
    {"ERR_NETWORK_CHANGED", S::Disconnected},
    {"ERR_ADDRESS_UNREACHABLE", S::ServerUnreachable},
    {"ERR_CERT_COMMON_NAME_INVALID", S::CertificateCommonNameIsIncorrect},
    {"ERR_CERT_DATE_INVALID", S::CertificateExpired},
    {"ERR_BAD_SSL_CLIENT_AUTH_CERT", S::ClientCertificateContainsErrors},
    {"ERR_SSL_CLIENT_AUTH_CERT_NEEDED", S::ClientCertificateContainsErrors},
    {"ERR_CERT_REVOKED", S::CertificateRevoked},
    {"ERR_EMPTY_RESPONSE", S::ErrorHTTPInvalidServerResponse},
    {"ERR_INVALID_RESPONSE", S::ErrorHTTPInvalidServerResponse},
    {"ERR_INVALID_HTTP_RESPONSE", S::ErrorHTTPInvalidServerResponse},
    {"ERR_TOO_MANY_REDIRECTS", S::RedirectFailed},
    {"ERR_UNSAFE_REDIRECT", S::RedirectFailed},
    {"ERR_UNEXPECTED", S::UnexpectedError},
    {"ERR_INVALID_AUTH_CREDENTIALS", S::ValidAuthenticationCredentialsRequired},
    {"ERR_PROXY_CONNECTION_FAILED", S::CannotConnect},
}};

constexpr std::array<std::pair<std::string_view, WebErrorStatus>, 2> kPrefixes{{
    {"ERR_CERT_", S::CertificateIsInvalid},
    {"ERR_PROXY_AUTH_", S::ValidProxyAuthenticationRequired},
}};

}  // namespace

WebErrorStatus webErrorStatusFromNetError(std::string_view errorText) {
  constexpr std::string_view kNetPrefix = "net::";
  if (errorText.starts_with(kNetPrefix)) errorText.remove_prefix(kNetPrefix.size());
  for (const auto& [name, status] : kExact) {
    if (errorText == name) return status;
  }
  for (const auto& [prefix, status] : kPrefixes) {
    if (errorText.starts_with(prefix)) return status;
  }
  return S::Unknown;
}

}  // namespace host
