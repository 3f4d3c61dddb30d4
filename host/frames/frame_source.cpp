#include "host/frames/frame_source.h"

#include <cmath>

#include "host/frames/decoded_image.h"

namespace host {

std::optional<SurfaceRequest> acceptedSurface(double width, double height, double scale) {
  if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(scale)) {
    return std::nullopt;
  }
  const SurfaceRequest surface{static_cast<int>(std::lround(width)),
                               static_cast<int>(std::lround(height)), scale};
  if (surface.width <= 0 || surface.height <= 0 || scale <= 0) return std::nullopt;
  if (std::lround(surface.width * scale) > frames::kMaxImageSide ||
      std::lround(surface.height * scale) > frames::kMaxImageSide) {
    return std::nullopt;
  }
  return surface;
}

}  // namespace host
