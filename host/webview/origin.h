#pragma once

// Web origins as the browser serializes them ("https://host[:port]"), so that configured
// origins compare equal to what the page reports.

#include <string>
#include <string_view>

namespace host {

// Lowercases scheme and host, drops a path, a trailing slash and the scheme's default port.
// "HTTPS://Portal.Example:443/" -> "https://portal.example".
std::string normalizeOrigin(std::string_view origin);

}  // namespace host
