#include "webview/src/surface/frame_image.h"

#include <QPainter>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace webview {

namespace {

using SharedPixels = std::shared_ptr<const std::vector<std::uint8_t>>;

constexpr int kBytesPerPixel = 4;

bool holdsRows(const texture::Frame& frame) {
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return false;
  const auto rowBytes = static_cast<std::size_t>(frame.width) * kBytesPerPixel;
  if (frame.stride < 0 || static_cast<std::size_t>(frame.stride) < rowBytes) return false;
  const std::size_t needed = static_cast<std::size_t>(frame.stride) * (frame.height - 1) + rowBytes;
  return frame.pixels->size() >= needed;
}

}  // namespace

QImage imageOfFrame(const texture::Frame& frame) {
  if (!holdsRows(frame)) return {};
  auto* keepAlive = new SharedPixels(frame.pixels);
  // The read-only constructor: drawing never writes, and nothing may detach into a copy.
  return QImage(
      frame.pixels->data(), frame.width, frame.height, frame.stride,
      QImage::Format_ARGB32_Premultiplied,
      [](void* pixels) { delete static_cast<SharedPixels*>(pixels); }, keepAlive);
}

void drawFrame(QPainter& painter, const QImage& image, QSize logicalSize, qreal devicePixelRatio) {
  if (image.isNull() || logicalSize.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // The browser paints its own opaque background, so its pixels replace what is below rather
  // than blend with it: the draw is a plain copy into the window's buffer.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  const bool matches = std::abs(image.width() - logicalSize.width() * devicePixelRatio) < 1.0 &&
                       std::abs(image.height() - logicalSize.height() * devicePixelRatio) < 1.0;
  // A target of exactly the image's device size maps texel to device pixel, which the raster
  // engine draws as a plain row copy.
  const QSizeF target = matches ? QSizeF(image.size()) / devicePixelRatio : QSizeF(logicalSize);
  painter.drawImage(QRectF(QPointF(0, 0), target), image);
  painter.restore();
}

}  // namespace webview
