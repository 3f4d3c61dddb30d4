#pragma once

// Maps Chromium network error text (e.g. "net::ERR_NAME_NOT_RESOLVED") to the position of the
// web error status that the UI side reports for a failed navigation.

#include <cstdint>
#include <string_view>

namespace host {

enum class WebErrorStatus : std::int64_t {
  Unknown = 0,
  CertificateCommonNameIsIncorrect = 1,
  CertificateExpired = 2,
  ClientCertificateContainsErrors = 3,
  CertificateRevoked = 4,
  CertificateIsInvalid = 5,
  ServerUnreachable = 6,
  Timeout = 7,
  ErrorHTTPInvalidServerResponse = 8,
  ConnectionAborted = 9,
  ConnectionReset = 10,
  Disconnected = 11,
  CannotConnect = 12,
  HostNameNotResolved = 13,
  OperationCanceled = 14,
  RedirectFailed = 15,
  UnexpectedError = 16,
  ValidAuthenticationCredentialsRequired = 17,
  ValidProxyAuthenticationRequired = 18,
};

// Accepts the name with or without the "net::" prefix; anything unknown is Unknown.
WebErrorStatus webErrorStatusFromNetError(std::string_view errorText);

}  // namespace host
