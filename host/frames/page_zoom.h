#pragma once

// Page zoom as a desktop browser does it. The page lays out in (logical size / zoom) CSS
// pixels and is drawn at (scale * zoom) device pixels per CSS pixel, so frames keep the
// surface's physical size and stay sharp; a position on the surface, in logical pixels, is at
// (position / zoom) in the page. The frame source and the input mapping both use this.

#include <algorithm>
#include <cmath>

#include "protocol/webview_protocol.h"

namespace host {

struct PageZoom {
  double factor = 1;

  // Any finite factor, clamped to the protocol's range; anything else is 100 %.
  static PageZoom clamped(double factor) {
    if (!std::isfinite(factor)) return {};
    return {std::clamp(factor, protocol::kMinZoom, protocol::kMaxZoom)};
  }

  // Logical pixels on the surface to CSS pixels in the page (lengths and positions alike).
  double toCss(double logical) const { return logical / factor; }
  // Device pixels per CSS pixel on a display with this scale factor.
  double deviceScale(double scale) const { return scale * factor; }
};

}  // namespace host
