/*
 * Sorts the windows a page opens into app window, desktop browser or refused, and reads the size
 * and position asked for. The checks in placeForWindow run in order: blank windows pass first,
 * then the URL policy can refuse, and just then are origins compared. parseWindowFeatures skips
 * entries it cannot read instead of failing. Neither function keeps state.
 */
#include "host/webview/window_policy.h"

#include <algorithm>
#include <charconv>

#include "host/webview/browser_ui_replies.h"
#include "host/webview/url_policy.h"

namespace host {

namespace {

constexpr int kMinWindowSize = 100;
constexpr int kMaxWindowCoordinate = 100000;

std::optional<int> wholeNumber(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Trailing text such as "300px" is refused, as is a number too large for int.
  if (error != std::errc() || stop != end) return std::nullopt;
  // A number that fits int but is extreme is kept at the limit: "250000" gives 100000.
  return std::clamp(value, -kMaxWindowCoordinate, kMaxWindowCoordinate);
}

}  // namespace

WindowPlace placeForWindow(std::string_view url, std::string_view openerOrigin,
                           const std::vector<std::string>& portalOrigins) {
  // A window that stays blank is one its opener writes into (a printable payslip, say).
  if (url.empty() || url == "about:blank") return WindowPlace::kAppWindow;
  if (!whyUrlIsRefused(url).empty()) return WindowPlace::kRefused;
  const std::string origin = webOrigin(url);  // normalized
  if (origin.empty()) return WindowPlace::kRefused;
  if (origin == openerOrigin ||
      std::find(portalOrigins.begin(), portalOrigins.end(), origin) != portalOrigins.end()) {
    return WindowPlace::kAppWindow;
  }
  return WindowPlace::kDesktopBrowser;
}

WindowFeatures parseWindowFeatures(const Json& features) {
  WindowFeatures parsed;
  if (!features.is_array()) return parsed;
  for (const Json& feature : features) {
    if (!feature.is_string()) continue;
    const std::string& text = feature.get_ref<const std::string&>();
    const std::size_t equals = text.find('=');
    // Flags without a value, such as "resizable", are skipped.
    if (equals == std::string::npos) continue;
    const std::string_view name = std::string_view(text).substr(0, equals);
    const std::optional<int> value = wholeNumber(std::string_view(text).substr(equals + 1));
    if (!value) continue;
    // "width=40" becomes 100, while "left=-20" stays -20. A later entry of the same name replaces
    // an earlier one.
    if (name == "width") parsed.width = std::max(*value, kMinWindowSize);
    if (name == "height") parsed.height = std::max(*value, kMinWindowSize);
    if (name == "left") parsed.left = *value;
    if (name == "top") parsed.top = *value;
  }
  return parsed;
}

}  // namespace host
