/*
 * Decodes base64 by turning each group of four characters into three bytes through a lookup table
 * built at compile time. Groups before the last go through a loop that merely collects an error
 * bit, while the last one, where padding may stand, gets its own checks.
 */
#include "host/frames/base64.h"

#include <array>

namespace host::frames {
namespace {

// Valid values are 0 to 63, so the top bit is set only for invalid characters; the 0x80 tests rely
// on that.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  // '=' stays invalid too, which is how padding in a wrong place is rejected.
  table.fill(kInvalid);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

// Without the cast, a signed char above 0x7F would give a huge, out-of-range index.
std::uint8_t sextet(char c) { return kDecodeTable[static_cast<unsigned char>(c)]; }

}  // namespace

bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return true;

  std::size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  // "TWE=" gives 4 / 4 * 3 - 1 = 2 bytes.
  out.resize(text.size() / 4 * 3 - padding);

  // Every group but the last has no padding: decode it without per-byte branches.
  const std::size_t fullGroups = text.size() / 4 - 1;
  const char* in = text.data();
  std::uint8_t* dst = out.data();
  std::uint8_t invalid = 0;
  for (std::size_t g = 0; g < fullGroups; ++g, in += 4, dst += 3) {
    const std::uint8_t a = sextet(in[0]), b = sextet(in[1]), c = sextet(in[2]), d = sextet(in[3]);
    invalid |= (a | b | c | d) & 0x80;
    // "TWFu" looks up as 19, 22, 5 and 46, which combine to 0x4D616E, the bytes of "Man".
    const std::uint32_t bits = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) |
                               (std::uint32_t{c} << 6) | std::uint32_t{d};
    dst[0] = static_cast<std::uint8_t>(bits >> 16);
    dst[1] = static_cast<std::uint8_t>(bits >> 8);
    dst[2] = static_cast<std::uint8_t>(bits);
  }
  if (invalid) return false;

  const std::uint8_t a = sextet(in[0]), b = sextet(in[1]);
  const std::uint8_t c = padding >= 2 ? 0 : sextet(in[2]);
  const std::uint8_t d = padding >= 1 ? 0 : sextet(in[3]);
  if ((a | b | c | d) & 0x80) return false;
  // The bits that padding drops must be zero, so every text has one canonical decoding.
  if (padding == 2 && (b & 0x0F) != 0) return false;
  // In "TWE=" the third value is 4, whose low two bits are zero; "TWF=" has 5 there and is
  // refused.
  if (padding == 1 && (c & 0x03) != 0) return false;
  const std::uint32_t bits = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) |
                             (std::uint32_t{c} << 6) | std::uint32_t{d};
  dst[0] = static_cast<std::uint8_t>(bits >> 16);
  // `out` has no room for the bytes that padding removed, so they must not be written.
  if (padding < 2) dst[1] = static_cast<std::uint8_t>(bits >> 8);
  if (padding < 1) dst[2] = static_cast<std::uint8_t>(bits);
  return true;
}

}  // namespace host::frames
