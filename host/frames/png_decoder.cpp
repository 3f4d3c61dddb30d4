/*
 * Decodes an in-memory PNG to RGBA8 with libspng, then converts that same buffer to premultiplied
 * words. The limits are set before the header is read, and the header sizes the pixel buffer
 * before decoding fills it. A failed check or decode gives nullopt, and the context is freed on
 * every return.
 */
#include "host/frames/png_decoder.h"

#include <spng.h>

#include <cstring>
#include <memory>
#include <utility>

namespace host::frames {
namespace {

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Turns RGBA bytes into premultiplied native-endian 0xAARRGGBB words, in place.
void rgbaToPremultipliedWords(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, pixels += 4) {
    std::uint32_t r = pixels[0], g = pixels[1], b = pixels[2];
    const std::uint32_t a = pixels[3];
    if (a != 255) {
      // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100, and alpha 0 gives
      // 0.
      r = (r * a + 127) / 255;
      g = (g * a + 127) / 255;
      b = (b * a + 127) / 255;
    }
    const std::uint32_t word = (a << 24) | (r << 16) | (g << 8) | b;
    // The four bytes were read above, so overwriting them is fine; memcpy asks no alignment of the
    // buffer.
    std::memcpy(pixels, &word, sizeof word);
  }
}

}  // namespace

std::optional<DecodedImage> decodePng(const std::uint8_t* data, std::size_t size,
                                      std::vector<std::uint8_t> recycled) {
  if (!data || size == 0) return std::nullopt;
  std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(0));
  if (!context) return std::nullopt;
  spng_set_image_limits(context.get(), kMaxImageSide, kMaxImageSide);
  // Screenshots carry no large ancillary chunks; a cap keeps hostile input from buffering much.
  spng_set_chunk_limits(context.get(), 1 << 20, 4 << 20);
  if (spng_set_png_buffer(context.get(), data, size) != 0) return std::nullopt;

  spng_ihdr header{};
  if (spng_get_ihdr(context.get(), &header) != 0) return std::nullopt;
  std::size_t decodedSize = 0;
  if (spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &decodedSize) != 0) {
    return std::nullopt;
  }
  DecodedImage image;
  image.pixels = std::move(recycled);
  image.width = static_cast<int>(header.width);
  image.height = static_cast<int>(header.height);
  image.stride = image.width * 4;
  // Rows must be packed at width * 4: the conversion below walks the pixels without using the
  // stride.
  if (decodedSize != static_cast<std::size_t>(image.stride) * header.height) return std::nullopt;
  image.pixels.resize(decodedSize);
  // SPNG_DECODE_TRNS applies a tRNS chunk, so its transparency reaches the alpha that
  // premultiplying uses.
  if (spng_decode_image(context.get(), image.pixels.data(), decodedSize, SPNG_FMT_RGBA8,
                        SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  rgbaToPremultipliedWords(image.pixels.data(), decodedSize / 4);
  return image;
}

}  // namespace host::frames
