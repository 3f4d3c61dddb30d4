// Base64, JPEG and PNG decoding into the registry's pixel layout, and refusal of bad input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/frames/base64.h"
#include "host/frames/jpeg_decoder.h"
#include "host/frames/png_decoder.h"
#include "test_images.h"

namespace {

using frames_test::Pixels;
using frames_test::Rgba;
using frames_test::wordAt;
using host::frames::decodeBase64;
using host::frames::decodePng;
using host::frames::JpegDecoder;

// Text becomes bytes one for one. A string literal reaches this through std::string, so it would
// end at its first NUL; the literals used here contain none.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Base64, DecodesKnownTexts) {
  // The texts cover all three endings: two padding characters, one and none. "+/+/" holds the
  // alphabet's last two values, 62 and 63, as 111110 111111 111110 111111, which regroups to FB FF
  // BF.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  // Shared by all cases on purpose: decoding must replace the old contents, not append. After the
  // six bytes of "foobar", the three of the next case would expose a stale tail.
  std::vector<std::uint8_t> out;
  for (const auto& [text, expected] : cases) {
    ASSERT_TRUE(decodeBase64(text, out)) << text;
    EXPECT_EQ(out, bytesOf(expected)) << text;
  }
}

TEST(Base64, RoundTripsEveryByteAtEveryTailLength) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  std::vector<std::uint8_t> out;
  // Modulo 3 these lengths leave 2, 0 and 1 bytes, so the last group has one, no and two padding
  // characters. Only length 256 includes every byte value.
  for (std::size_t length : {254u, 255u, 256u}) {
    std::vector<std::uint8_t> bytes(all.begin(), all.begin() + length);
    ASSERT_TRUE(decodeBase64(frames_test::encodeBase64(bytes), out));
    EXPECT_EQ(out, bytes);
  }
}

TEST(Base64, RefusesMalformedText) {
  // In "Zh==" the h is 33 (100001). Its top two bits complete the byte for "f" and the low four,
  // 0001, belong to no byte; the canonical "Zg==" has zeros there.
  const char* cases[] = {
      "Zg=",       // length not a multiple of four
      "Zm9vY",     // likewise
      "Z===",      // too much padding
      "Zg=a",      // padding inside the last group
      "Zg==Zm9v",  // padding before the end
      "Zm9v\n",    // whitespace
      "Zm 9",      // space
      "Zh==",      // bits under the padding are not zero
      "Zm9=",      // likewise, one padding character
      "Zm9v-_==",  // URL-safe alphabet
      "\xff\xff\xff\xff",
  };
  std::vector<std::uint8_t> out;
  for (const char* text : cases) EXPECT_FALSE(decodeBase64(text, out)) << text;
}

// Left half one colour, right half another: solid areas survive JPEG nearly unchanged.
Pixels twoColours(int width, int height, Rgba left, Rgba right) {
  Pixels pixels;
  for (int y = 0; y < height; ++y) {
    // Pixels go in row by row, the order the encoders and comparisons index by. With an odd width
    // the right half gets the extra column.
    for (int x = 0; x < width; ++x) pixels.push_back(x < width / 2 ? left : right);
  }
  return pixels;
}

// Takes a word laid out as 0xAARRGGBB. The tolerance is for colour only; alpha must be exactly
// 255, since JPEG has no transparency to lose.
void expectNear(std::uint32_t word, Rgba expected, int tolerance) {
  EXPECT_EQ(word >> 24, 255u);
  EXPECT_NEAR(static_cast<int>((word >> 16) & 0xFF), expected.r, tolerance);
  EXPECT_NEAR(static_cast<int>((word >> 8) & 0xFF), expected.g, tolerance);
  EXPECT_NEAR(static_cast<int>(word & 0xFF), expected.b, tolerance);
}

TEST(JpegDecoder, DecodesToOpaqueWordsOfTheRightSize) {
  const Rgba red{200, 30, 60, 255}, blue{20, 90, 230, 255};
  const int width = 48, height = 16;
  const auto jpeg =
      frames_test::encodeJpeg(twoColours(width, height, red, blue), width, height, 98);
  JpegDecoder decoder;
  auto image = decoder.decode(jpeg.data(), jpeg.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  EXPECT_EQ(image->stride, width * 4);
  ASSERT_EQ(image->pixels.size(), std::size_t{width * height * 4});
  // Both samples, x = 4 and x = 44, lie 20 pixels from the colour seam at x = 24, where
  // compression blurs the two halves together.
  expectNear(wordAt(image->pixels, image->stride, 4, 8), red, 3);
  expectNear(wordAt(image->pixels, image->stride, width - 4, 8), blue, 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(wordAt(image->pixels, image->stride, x, y) >> 24, 255u) << x << "," << y;
    }
  }
}

TEST(JpegDecoder, RefusesCorruptData) {
  const int width = 64, height = 64;
  const auto jpeg = frames_test::encodeJpeg(
      twoColours(width, height, {1, 2, 3, 255}, {250, 250, 250, 255}), width, height, 90);
  // The empty case may pass a null pointer with size 0, which has to be refused like any other bad
  // input. The last case is a complete image in the wrong format.
  std::vector<std::vector<std::uint8_t>> cases = {
      {},
      std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2),  // truncated
      std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 2),                // SOI only
      bytesOf("not a jpeg at all, just some text"),
      frames_test::encodePng({{1, 2, 3, 255}}, 1, 1),
  };
  JpegDecoder decoder;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(decoder.decode(cases[i].data(), cases[i].size())) << "case " << i;
    // One decoder serves the whole stream, so a bad frame must not spoil the next good one.
    auto good = decoder.decode(jpeg.data(), jpeg.size());
    ASSERT_TRUE(good) << "after case " << i;
    EXPECT_EQ(good->width, width);
  }
  // Damage in the entropy-coded data may or may not be detected; it must never crash.
  for (std::size_t at = 0; at < jpeg.size(); at += 7) {
    auto damaged = jpeg;
    // XOR with a nonzero constant changes the byte whatever its value. Stepping by 7 from 0 also
    // hits the headers, so the result is left unchecked.
    damaged[at] ^= 0x5A;
    decoder.decode(damaged.data(), damaged.size());
  }
  EXPECT_TRUE(decoder.decode(jpeg.data(), jpeg.size()));
}

TEST(PngDecoder, DecodesExactPremultipliedWords) {
  // Alpha runs from 0 through 1, 4, 77, 128 and 254 to 255, where rounding matters. Premultiplied,
  // red 255 at alpha 128 becomes 128, and white at alpha 0 loses its colour entirely.
  const Pixels pixels = {
      {255, 0, 0, 255}, {0, 255, 0, 255},   {0, 0, 255, 255},   {255, 255, 255, 255},
      {0, 0, 0, 0},     {255, 128, 0, 128}, {200, 100, 50, 1},  {10, 20, 30, 254},
      {0, 0, 0, 255},   {77, 77, 77, 77},   {255, 255, 255, 0}, {1, 2, 3, 4},
  };
  const int width = 4, height = 3;
  const auto png = frames_test::encodePng(pixels, width, height);
  auto image = decodePng(png.data(), png.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  EXPECT_EQ(image->stride, width * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      EXPECT_EQ(wordAt(image->pixels, image->stride, x, y),
                frames_test::expectedWord(pixels[y * width + x]))
          << x << "," << y;
    }
  }
}

TEST(PngDecoder, OpaqueCheckerboardSurvivesExactly) {
  // The odd width makes black and white alternate even from the end of one row to the start of the
  // next, so a shift by a single pixel turns every comparison wrong.
  const int width = 33, height = 17;
  Pixels pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.push_back((x + y) % 2 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255});
    }
  }
  const auto png = frames_test::encodePng(pixels, width, height, /*rgbOnly=*/true);
  auto image = decodePng(png.data(), png.size());
  ASSERT_TRUE(image);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(wordAt(image->pixels, image->stride, x, y), (x + y) % 2 ? 0xFF000000u : 0xFFFFFFFFu)
          << x << "," << y;
    }
  }
}

// The CRC that PNG chunks carry, computed bit by bit, so that a test can alter a chunk and still
// give it a matching checksum.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Overwrites four bytes in place, highest first: 100000 becomes 00 01 86 A0. The caller must
// ensure that at + 4 is within the vector.
void putBigEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

TEST(PngDecoder, RefusesCorruptOrOversizedData) {
  Pixels pixels(16 * 16, Rgba{10, 200, 30, 255});
  const auto png = frames_test::encodePng(pixels, 16, 16);
  // IHDR data sits at bytes 16..28, its CRC at 29..32; IDAT follows at 33.
  auto badCrc = png;
  // Byte 40 is the last letter of the IDAT type, after the length at 33..36. A chunk's CRC covers
  // its type as well as its data, so the stored one no longer matches.
  badCrc[40] ^= 0xFF;
  auto hugeWidth = png;
  putBigEndian(hugeWidth, 16, 100000);
  // The CRC covers the four type bytes from offset 12 and the 13 data bytes, 17 in all. Without
  // this update the checksum alone could cause the refusal and the width would go untested.
  putBigEndian(hugeWidth, 29, crc32(hugeWidth.data() + 12, 17));
  // Cutting 20 bytes removes the whole 12-byte IEND chunk and the last 8 bytes of the chunk before
  // it, its CRC included.
  std::vector<std::vector<std::uint8_t>> cases = {
      {},
      std::vector<std::uint8_t>(png.begin(), png.begin() + 8),  // signature only
      std::vector<std::uint8_t>(png.begin(), png.end() - 20),   // truncated
      badCrc,
      hugeWidth,
      frames_test::encodeJpeg(pixels, 16, 16, 90),
      bytesOf("\x89PNG\r\n\x1a\n garbage after a valid signature"),
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // EXPECT rather than ASSERT, so one accepted case does not hide the results of those after it.
    EXPECT_FALSE(decodePng(cases[i].data(), cases[i].size())) << "case " << i;
  }
}

}  // namespace
