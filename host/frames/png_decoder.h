#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/frames/decoded_image.h"

namespace host::frames {

// Decodes any PNG (every bit depth and colour type, transparency applied) into premultiplied
// 0xAARRGGBB words. Bad checksums, truncation and oversized images give nullopt. `recycled`
// lends its memory to the image.
std::optional<DecodedImage> decodePng(const std::uint8_t* data, std::size_t size,
                                      std::vector<std::uint8_t> recycled = {});

}  // namespace host::frames
