#pragma once

// What a view shows when the portal's server could not be reached safely (its certificate was not
// trusted, the secure connection failed): a notice in plain words with the host's name and a Try
// again button, in place of the browser's error page, which for certificate errors offers to go
// on to the untrusted server anyway.

#include <string>
#include <string_view>

namespace host {

// Whether a network error (Chromium's "net::ERR_..." text) is a failure of the connection's
// security rather than of reaching the server.
bool isSecurityFailure(std::string_view errorText);

// The notice as a whole HTML document; `url` is the address that failed.
std::string securityNoticeDocument(std::string_view url);

}  // namespace host
