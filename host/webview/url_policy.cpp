/*
 * Decides from the text alone whether an address may be loaded, and gives the reason when not.
 * Checks on the whole string come first, then the scheme is split off at the first colon and picks
 * the rule for the rest. A scheme without a rule is refused, so a new one stays blocked until it
 * gets a branch.
 */
#include "host/webview/url_policy.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

std::string lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Taken as unsigned, UTF-8 bytes from 0x80 up pass; as negative chars they would count as below
// 0x20.
bool hasControlOrSpace(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// The authority of "scheme://authority/..." must name a host.
bool hasHost(std::string_view afterSlashes) {
  // A backslash ends the authority too, as browsers read it as a slash in web addresses.
  std::string_view authority = afterSlashes.substr(0, afterSlashes.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    // The bracket must close after at least one character: "[::1]" passes, "[]" does not.
    return close != std::string_view::npos && close > 1;
  }
  // "user@:80" leaves ":80", whose host is empty, so it is refused.
  return !authority.substr(0, authority.find(':')).empty();
}

}  // namespace

std::string whyUrlIsRefused(std::string_view url) {
  if (url.empty()) return "the URL is empty";
  if (hasControlOrSpace(url)) return "the URL contains spaces or control characters";
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return "the URL has no scheme";
  const std::string scheme = lowercase(url.substr(0, colon));
  const std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    if (!rest.starts_with("//") || !hasHost(rest.substr(2))) return "the URL has no host";
    return {};
  }
  if (scheme == "about") {
    // The whole rest is compared, so "about:blank#x" is refused while "About:BLANK" passes.
    if (lowercase(rest) == "blank") return {};
    return "only about:blank is allowed among about: URLs";
  }
  if (scheme == "data") {
    if (rest.find(',') == std::string_view::npos)
      return "a data: URL needs a comma before its data";
    return {};
  }
  return "the scheme \"" + scheme + "\" is not allowed (http, https, about:blank and data only)";
}

}  // namespace host
