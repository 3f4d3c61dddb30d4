#pragma once

#include <cstdint>
#include <vector>

namespace host::frames {

// Pixels as the texture registry wants them: native-endian 0xAARRGGBB words, alpha
// premultiplied, rows packed (stride == width * 4).
struct DecodedImage {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> pixels;
};

// Larger images are refused before any allocation: frames never exceed this on either side.
inline constexpr int kMaxImageSide = 16384;

}  // namespace host::frames
