/*
 * Rounds a requested surface to whole logical pixels and refuses one whose numbers or physical
 * size are out of range.
 */
#include "host/frames/frame_source.h"

#include <cmath>

#include "host/frames/decoded_image.h"

namespace host {

std::optional<FrameSurface> acceptedSurface(double width, double height, double scale) {
  // Comes first because lround has no defined result for NaN or infinity.
  if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(scale)) {
    return std::nullopt;
  }
  const FrameSurface surface{static_cast<int>(std::lround(width)),
                             static_cast<int>(std::lround(height)), scale};
  // Tested after rounding: a width of 0.4 has become 0 and is refused.
  if (surface.width <= 0 || surface.height <= 0 || scale <= 0) return std::nullopt;
  if (surface.physicalWidth() > frames::kMaxImageSide ||
      surface.physicalHeight() > frames::kMaxImageSide) {
    return std::nullopt;
  }
  return surface;
}

}  // namespace host
