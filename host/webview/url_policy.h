#pragma once

// Which URLs "loadUrl" may open: web pages (http, https with a host), about:blank and data:
// URLs. Everything else (javascript:, file:, chrome:, view-source:, ...) is refused, so the UI
// side cannot be used to reach local files or browser internals.

#include <string>
#include <string_view>

namespace host {

// Empty when the URL may be loaded, otherwise why not (for the error message).
std::string whyUrlIsRefused(std::string_view url);

}  // namespace host
