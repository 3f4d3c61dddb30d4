#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/frames/decoded_image.h"

namespace host::frames {

// Decodes baseline or progressive JPEG into opaque 0xFFRRGGBB words. Holds one decompressor, so
// keep one per thread.
class JpegDecoder {
 public:
  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // nullopt for anything that is not a complete, valid JPEG (truncated data included).
  // `recycled` lends its memory to the image: a buffer of the right size is written in place.
  std::optional<DecodedImage> decode(const std::uint8_t* data, std::size_t size,
                                     std::vector<std::uint8_t> recycled = {});

 private:
  void* handle_;
};

}  // namespace host::frames
