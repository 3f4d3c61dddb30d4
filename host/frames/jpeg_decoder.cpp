#include "host/frames/jpeg_decoder.h"

#include <turbojpeg.h>

#include <bit>
#include <climits>
#include <utility>

namespace host::frames {
namespace {

// The byte order that makes each pixel one native-endian 0xAARRGGBB word; alpha comes out 0xFF.
constexpr int kWordPixelFormat = std::endian::native == std::endian::little ? TJPF_BGRA : TJPF_ARGB;

}  // namespace

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
  if (handle_) tjDestroy(handle_);
}

std::optional<DecodedImage> JpegDecoder::decode(const std::uint8_t* data, std::size_t size,
                                                std::vector<std::uint8_t> recycled) {
  if (!handle_ || !data || size == 0 || size > ULONG_MAX) return std::nullopt;
  // After a failed call the decompressor can misreport the next header (2.1.x gives a size of
  // zero for a valid image), so every failure starts afresh with a new one.
  auto fail = [this]() -> std::optional<DecodedImage> {
    tjDestroy(handle_);
    handle_ = tjInitDecompress();
    return std::nullopt;
  };
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle_, data, static_cast<unsigned long>(size), &width, &height,
                          &subsampling, &colorspace) != 0) {
    return fail();
  }
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
    return fail();
  }
  DecodedImage image;
  image.pixels = std::move(recycled);
  image.width = width;
  image.height = height;
  image.stride = width * 4;
  image.pixels.resize(static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(height));
  // Warnings (such as a truncated stream) count as failures: a partly grey frame is worse than
  // keeping the previous one.
  if (tjDecompress2(handle_, data, static_cast<unsigned long>(size), image.pixels.data(), width,
                    image.stride, height, kWordPixelFormat,
                    TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
    return fail();
  }
  return image;
}

}  // namespace host::frames
