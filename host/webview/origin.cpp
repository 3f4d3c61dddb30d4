/*
 * Rewrites an origin as text, without checking that it is valid.
 */
#include "host/webview/origin.h"

#include <algorithm>
#include <cctype>

namespace host {

std::string normalizeOrigin(std::string_view origin) {
  const std::size_t schemeEnd = origin.find("://");
  // Text without "://", such as "null", is returned unchanged.
  if (schemeEnd == std::string_view::npos) return std::string(origin);
  std::string scheme(origin.substr(0, schemeEnd));
  std::string_view authority = origin.substr(schemeEnd + 3);
  // Without any of these characters the whole rest is kept.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  std::string hostPort(authority);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::transform(hostPort.begin(), hostPort.end(), hostPort.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string defaultPort = scheme == "https" ? ":443" : scheme == "http" ? ":80" : "";
  if (!defaultPort.empty() && hostPort.ends_with(defaultPort)) {
    hostPort.resize(hostPort.size() - defaultPort.size());
  }
  return scheme + "://" + hostPort;
}

}  // namespace host
