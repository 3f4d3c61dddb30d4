/*
 * Builds JPEG, PNG and base64 input from known pixels and computes the words to compare decoded
 * output with. Both encoders pack the pixels into rows without padding, copy the library's output
 * buffer into a vector and free it. A failed encode ends in std::runtime_error.
 */
#include "test_images.h"

#include <spng.h>
#include <turbojpeg.h>

#include <cstring>
#include <stdexcept>

namespace frames_test {

std::vector<std::uint8_t> encodeJpeg(const Pixels& pixels, int width, int height, int quality) {
  std::vector<std::uint8_t> rgb;
  for (const Rgba& p : pixels) rgb.insert(rgb.end(), {p.r, p.g, p.b});
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Alpha is dropped. 4:4:4 keeps chroma at full resolution, so neighbouring pixels' colours are
  // not averaged by subsampling.
  const int rc = tjCompress2(handle, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size,
                             TJSAMP_444, quality, 0);
  std::vector<std::uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  if (rc != 0) throw std::runtime_error("jpeg encoding failed");
  return jpeg;
}

std::vector<std::uint8_t> encodePng(const Pixels& pixels, int width, int height, bool rgbOnly) {
  std::vector<std::uint8_t> raw;
  for (const Rgba& p : pixels) {
    raw.insert(raw.end(), {p.r, p.g, p.b});
    if (!rgbOnly) raw.push_back(p.a);
  }
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(width);
  header.height = static_cast<std::uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = rgbOnly ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(context, &header);
  int rc = spng_encode_image(context, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  // The buffer belongs to the caller once fetched, so it outlives the context and needs its own
  // free.
  void* out = rc == 0 ? spng_get_png_buffer(context, &size, &rc) : nullptr;
  spng_ctx_free(context);
  if (!out) throw std::runtime_error("png encoding failed");
  std::vector<std::uint8_t> png(static_cast<std::uint8_t*>(out),
                                static_cast<std::uint8_t*>(out) + size);
  std::free(out);
  return png;
}

std::string encodeBase64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  // Adding to i, not subtracting from the unsigned size, keeps empty input from wrapping round.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t bits = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) text += kAlphabet[(bits >> shift) & 63];
  }
  // One byte left gives two characters and two pads: 0x4D becomes "TQ==".
  if (i + 1 == bytes.size()) {
    const std::uint32_t bits = bytes[i] << 16;
    text += {kAlphabet[bits >> 18], kAlphabet[(bits >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t bits = (bytes[i] << 16) | (bytes[i + 1] << 8);
    text += {kAlphabet[bits >> 18], kAlphabet[(bits >> 12) & 63], kAlphabet[(bits >> 6) & 63], '='};
  }
  return text;
}

std::uint32_t expectedWord(Rgba p) {
  // Adding 127 rounds to nearest: c = 3 with alpha 128 gives 511 / 255 = 2, where plain division
  // gives 1.
  auto premultiply = [&](std::uint32_t c) { return (c * p.a + 127) / 255; };
  return (std::uint32_t{p.a} << 24) | (premultiply(p.r) << 16) | (premultiply(p.g) << 8) |
         premultiply(p.b);
}

std::uint32_t wordAt(const std::vector<std::uint8_t>& pixels, int stride, int x, int y) {
  std::uint32_t word;
  // The stride counts bytes, so rows may be padded. The word is read in the host's byte order, and
  // memcpy needs no alignment.
  std::memcpy(&word, pixels.data() + static_cast<std::size_t>(y) * stride + x * 4, sizeof word);
  return word;
}

}  // namespace frames_test
