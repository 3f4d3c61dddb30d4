/*
 * Builds texture frames in memory from a colour rule and compares drawn images with them. Both
 * public builders hand a lambda to one fill routine, and the comparison reads texels back through
 * the same offset, y * stride + x * 4, so row padding takes no part in the result. Images are
 * first converted to premultiplied ARGB, so that their pixels compare directly as QRgb values.
 */
#include "test_frames.h"

#include <cstring>
#include <memory>
#include <vector>

namespace surface_testing {

namespace {

texture::Frame frameOf(int width, int height, auto colourAt) {
  texture::Frame frame;
  frame.width = width;
  frame.height = height;
  // At width 3 the stride is 20 bytes, 12 of texels and 8 left at zero, so a reader stepping by
  // width * 4 goes wrong from the second row.
  frame.stride = width * 4 + 8;  // rows padded, as a decoder may leave them
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(frame.stride * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const QRgb colour = colourAt(x, y);
      std::memcpy(pixels->data() + y * frame.stride + x * 4, &colour, 4);
    }
  }
  frame.pixels = std::move(pixels);
  return frame;
}

QRgb texelOf(const texture::Frame& frame, int x, int y) {
  QRgb texel;
  std::memcpy(&texel, frame.pixels->data() + y * frame.stride + x * 4, 4);
  return texel;
}

}  // namespace

texture::Frame checkerboardFrame(int width, int height, QRgb even, QRgb odd) {
  return frameOf(width, height, [&](int x, int y) { return (x + y) % 2 ? odd : even; });
}

texture::Frame solidFrame(int width, int height, QRgb colour) {
  return frameOf(width, height, [&](int, int) { return colour; });
}

std::string differenceFromFrame(const QImage& drawn, const texture::Frame& frame, int texelSize) {
  const QImage image = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // A larger image passes, since only the area the frame covers is compared; a smaller one must
  // stop here, before pixel() is asked for coordinates outside it.
  if (image.width() < frame.width * texelSize || image.height() < frame.height * texelSize) {
    return "the image is " + std::to_string(image.width()) + "x" + std::to_string(image.height());
  }
  for (int y = 0; y < frame.height * texelSize; ++y) {
    for (int x = 0; x < frame.width * texelSize; ++x) {
      // Integer division maps a block to one texel: at texelSize 2, pixels 2 and 3 both read texel
      // 1.
      const QRgb expected = texelOf(frame, x / texelSize, y / texelSize);
      const QRgb actual = image.pixel(x, y);
      if (actual != expected) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
               QString::number(actual, 16).toStdString() + " instead of " +
               QString::number(expected, 16).toStdString();
      }
    }
  }
  return {};
}

bool containsColour(const QImage& drawn, QRgb colour) {
  const QImage image = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == colour) return true;
    }
  }
  return false;
}

}  // namespace surface_testing
