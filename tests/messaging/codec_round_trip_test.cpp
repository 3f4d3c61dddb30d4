/*
 * Checks that encoding followed by decoding returns the same values, method calls and reply
 * envelopes, and that the bytes in between have a fixed layout. The round trips alone would still
 * pass if encoder and decoder changed together, so the wire format test compares against literal
 * bytes in both directions.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "codec_test_support.h"
#include "messaging/codec.h"

namespace messaging {
namespace {

using testing::bytes;
using testing::nestedLists;
using testing::nestedMaps;
using testing::pointerUpdateCall;
using testing::wideMap;

// At both ends of the range an int needs the full ten varint bytes.
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kInfinity = std::numeric_limits<double>::infinity();

TEST(CodecRoundTrip, ValuesComeBackIdentical) {
  // The NaN entries pass only if Value's equality accepts a NaN as equal to itself, unlike plain
  // double comparison. The string with a NUL inside gives its length of 10, because construction
  // from the literal alone would stop at the NUL.
  const Value values[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      800,
      800.0,
      0.0,
      -0.0,
      std::numeric_limits<double>::quiet_NaN(),
      std::bit_cast<double>(std::uint64_t{0xfff0000000000123}),  // NaN with a payload
      kInfinity,
      -kInfinity,
      std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::max(),
      kInt64Min,
      kInt64Max,
      "",
      "plain",
      "Ünïcödé ✓ 日本 𝄞",
      std::string("nul\0inside", 10),
      List{},
      Map{},
      List{800, 800.0, "800", nullptr, false},
      Map{{"z", 1}, {"a", 2}, {"m", 3}},
      Map{{"", 0}, {"ключ", List{Map{}}}},
      wideMap(40),
      List(1000, Value(0.5)),
      nestedLists(kMaxNesting),
      nestedMaps(kMaxNesting),
  };
  for (const Value& value : values) {
    const Bytes encoded = encodeValue(value);
    // The printed value is cut to 200 characters to keep failures of the wide and deep samples
    // readable.
    EXPECT_EQ(decodeValue(encoded), value) << value.toString().substr(0, 200);
  }
}

TEST(CodecRoundTrip, IntsAndDoublesStayApart) {
  const Value decoded = decodeValue(encodeValue(List{800, 800.0}));
  ASSERT_TRUE(decoded.asList()[0].isInt());
  ASSERT_TRUE(decoded.asList()[1].isDouble());
  // As an int, 800 takes three bytes, 03 c0 0c; as a double it takes the tag 04 and eight more.
  EXPECT_NE(encodeValue(800), encodeValue(800.0));
}

// The wire format is shared with the other side of the channel, so it must not drift.
TEST(CodecWireFormat, EncodesToTheDocumentedBytes) {
  struct Case {
    Value value;
    Bytes encoded;
  };
  // Ints are zigzag coded before the varint: n becomes 2n, and a negative n becomes -2n-1, so -1
  // is 01 and 64 is 128, written 80 01. Doubles are little-endian, text lengths count bytes rather
  // than characters, and map entries keep insertion order, with b before a.
  const Case cases[] = {
      {nullptr, bytes({0x00})},
      {false, bytes({0x01})},
      {true, bytes({0x02})},
      {0, bytes({0x03, 0x00})},
      {-1, bytes({0x03, 0x01})},
      {1, bytes({0x03, 0x02})},
      {64, bytes({0x03, 0x80, 0x01})},
      {kInt64Max, bytes({0x03, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
      {kInt64Min, bytes({0x03, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
      {1.0, bytes({0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f})},
      {-0.0, bytes({0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80})},
      {"é", bytes({0x05, 0x02, 0xc3, 0xa9})},
      {List{nullptr, true}, bytes({0x06, 0x02, 0x00, 0x02})},
      {Map{{"b", 1}, {"a", nullptr}}, bytes({0x07, 0x02, 0x01, 'b', 0x03, 0x02, 0x01, 'a', 0x00})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeValue(c.value), c.encoded) << c.value;
    EXPECT_EQ(decodeValue(c.encoded), c.value) << c.value;
  }
  // The method name has a length but no text tag, while the argument is an ordinary tagged value.
  EXPECT_EQ(encodeMethodCall({"go", 1}), bytes({0x02, 'g', 'o', 0x03, 0x02}));
  EXPECT_EQ(encodeSuccessEnvelope(true), bytes({0x00, 0x02}));
  // After the status byte 01 come code, message and details as tagged values; an absent message is
  // written as null.
  EXPECT_EQ(encodeErrorEnvelope("e", std::nullopt, nullptr),
            bytes({0x01, 0x05, 0x01, 'e', 0x00, 0x00}));
  EXPECT_EQ(encodeErrorEnvelope("e", "m", 1),
            bytes({0x01, 0x05, 0x01, 'e', 0x05, 0x01, 'm', 0x03, 0x02}));
}

TEST(CodecRoundTrip, EncodeAppendsToExistingBytes) {
  Bytes out = bytes({0xaa});
  // This overload must keep what the buffer already holds.
  encodeValue(Value("x"), out);
  EXPECT_EQ(out, bytes({0xaa, 0x05, 0x01, 'x'}));
}

TEST(CodecMethodCall, RoundTrips) {
  const MethodCall calls[] = {
      pointerUpdateCall(),
      {"", nullptr},
      {"größe", Map{{"w", 1920}, {"h", 1080}, {"scale", 1.25}}},
      {"deep", nestedLists(kMaxNesting)},
  };
  for (const MethodCall& call : calls) {
    const MethodCall decoded = decodeMethodCall(encodeMethodCall(call));
    EXPECT_EQ(decoded.method, call.method);
    EXPECT_EQ(decoded.arguments, call.arguments) << call.method;
  }
}

TEST(CodecEnvelope, SuccessRoundTrips) {
  for (const Value& result :
       {Value(), Value(800.0), Value(Map{{"id", 3}}), nestedMaps(kMaxNesting)}) {
    // The envelope does not count as a nesting level: a result at the full depth limit still
    // decodes.
    const ReplyEnvelope decoded = decodeEnvelope(encodeSuccessEnvelope(result));
    EXPECT_FALSE(decoded.isError);
    EXPECT_EQ(decoded.result, result);
  }
}

TEST(CodecEnvelope, ErrorKeepsAbsentEmptyAndPresentMessagesApart) {
  // An absent message and an empty one differ on the wire, 00 against 05 00, and must not merge
  // when decoded.
  const std::optional<std::string> messages[] = {std::nullopt, "", "page failed to load"};
  for (const auto& message : messages) {
    const Value details = Map{{"status", 404}, {"retry", false}};
    const ReplyEnvelope decoded =
        decodeEnvelope(encodeErrorEnvelope("load-failed", message, details));
    EXPECT_TRUE(decoded.isError);
    EXPECT_EQ(decoded.errorCode, "load-failed");
    EXPECT_EQ(decoded.errorMessage, message);
    EXPECT_EQ(decoded.errorDetails, details);
    EXPECT_TRUE(decoded.result.isNull());
  }
}

}  // namespace
}  // namespace messaging
