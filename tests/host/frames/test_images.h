#pragma once

// Small images encoded in the test itself, so the decoders are checked against known pixels.

#include <cstdint>
#include <string>
#include <vector>

namespace frames_test {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// width x height pixels, row-major.
using Pixels = std::vector<Rgba>;

std::vector<std::uint8_t> encodeJpeg(const Pixels& pixels, int width, int height, int quality);
// Colour type RGBA (6) or RGB (2) when every alpha is 255 and `rgbOnly` is set.
std::vector<std::uint8_t> encodePng(const Pixels& pixels, int width, int height,
                                    bool rgbOnly = false);
std::string encodeBase64(const std::vector<std::uint8_t>& bytes);

// The 0xAARRGGBB word the registry expects for a pixel, premultiplied.
std::uint32_t expectedWord(Rgba pixel);
std::uint32_t wordAt(const std::vector<std::uint8_t>& pixels, int stride, int x, int y);

}  // namespace frames_test
