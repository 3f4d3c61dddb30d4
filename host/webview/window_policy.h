#pragma once

// Where a window that a page opens goes. Windows onto the portal (the opener's own origin, the
// portal's origins and the build's allowed ones) and script-written windows (about:blank) become
// windows of the app, next to their opener; other web origins are offered to the desktop's
// browser; anything else is refused.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/devtools/connection.h"

namespace host {

enum class WindowPlace { kAppWindow, kDesktopBrowser, kRefused };

// The opener's origin, the portal's and the allowed ones, all normalized.
WindowPlace placeForWindow(std::string_view url, std::string_view openerOrigin,
                           const std::vector<std::string>& portalOrigins);

// What the page asked for in window.open's features, in CSS pixels; unset: the UI's default.
struct WindowFeatures {
  std::optional<int> width;
  std::optional<int> height;
  std::optional<int> left;
  std::optional<int> top;
};

// Page.windowOpen's "windowFeatures" (["width=300", "left=10", "resizable", ...]). Values that are
// not whole numbers, and sizes below 100 (what browsers enforce), are dropped or raised.
WindowFeatures parseWindowFeatures(const Json& features);

// At most this many app windows at once, besides the main one; further windows are refused.
inline constexpr int kMaxAppWindows = 8;

}  // namespace host
