/*
 * Feeds broken bytes to the three decoders and checks that each failure is a DecodeError with the
 * expected code and byte offset. Each table row goes through decodeError, which calls decodeWith
 * and turns the exception into an optional that the tests can compare. A second approach cuts
 * valid messages at each possible length and requires the decoder to notice that bytes are
 * missing. The offsets are part of what is tested, so a change in the order of the decoder's
 * checks can break a row even when the input is still rejected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "codec_test_support.h"
#include "messaging/codec.h"

namespace messaging {
namespace {

using testing::ascii;
using testing::bytes;
using testing::concat;
using testing::nestedLists;
using testing::nestedMaps;
using testing::pointerUpdateCall;
using testing::wideMap;

// Selects the entry point, since the same bytes mean different things to each: a leading 0x01 is
// false as a value, a name length of one in a method call, and the error status in an envelope.
enum class Decoder { Value, MethodCall, Envelope };

// Decodes from a heap copy of exactly the input's size, so that the sanitizers see a read of even
// one byte past the end.
void decodeWith(Decoder decoder, const Bytes& input) {
  // An empty input still gets a valid zero-length array, so the empty rows run through the same
  // path as the others.
  const auto exact = std::make_unique<std::uint8_t[]>(input.size());
  std::copy(input.begin(), input.end(), exact.get());
  // This local name hides the bytes() helper inside the function.
  const std::span<const std::uint8_t> bytes(exact.get(), input.size());
  switch (decoder) {
    case Decoder::Value:
      (void)decodeValue(bytes);
      // The decoded result is dropped because callers only care whether the decoder throws.
      return;
    case Decoder::MethodCall:
      (void)decodeMethodCall(bytes);
      return;
    case Decoder::Envelope:
      (void)decodeEnvelope(bytes);
      return;
  }
}

// Runs the decoder and returns the error it must throw.
std::optional<DecodeError> decodeError(Decoder decoder, const Bytes& input) {
  try {
    decodeWith(decoder, input);
  } catch (const DecodeError& e) {
    // Returned by copy, so the error outlives the handler. An exception of another type is not
    // caught here and fails the test that made the call.
    return e;
  }
  // Reached only when the input decoded, which callers with malformed input treat as a failure.
  return std::nullopt;
}

// A text value of `length` bytes as in `content`, for building invalid texts.
Bytes text(const Bytes& content) {
  // The length is written as a single byte, so content must stay below 128 bytes; from 0x80 on,
  // the byte would be read as the start of a longer varint. The content begins at offset 2, which
  // the UTF-8 rows count from.
  return concat(bytes({0x05, static_cast<int>(content.size())}), content);
}

// Map with 20 distinct keys then a repeat of "k3": the hashed duplicate check.
Bytes wideMapWithDuplicate() {
  Bytes encoded = encodeValue(wideMap(20));
  // The count sits right after the map tag and fits in one byte, so 20 can be overwritten with 21
  // in place. Without this the added entry would be reported as trailing bytes instead of a
  // duplicate key.
  encoded[1] = 21;  // one more entry
  return concat(encoded, bytes({0x02, 'k', '3', 0x00}));
}

// The offset counts from the start of the whole input, also for a value nested in a method call or
// an envelope.
struct MalformedCase {
  const char* name;
  Decoder decoder;
  Bytes input;
  DecodeErrorCode code;
  std::size_t offset;
};

TEST(CodecMalformed, RejectsWithCodeAndOffset) {
  using enum DecodeErrorCode;
  // Nine continuation bytes carry 63 one bits, leaving room for a single bit in the tenth. A tenth
  // byte of 0x00 ends a huge but valid number, which then fails the length check; 0x02 would set
  // bit 64 and overflows the varint itself.
  const Bytes ff9 = bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
  // What the offset points at depends on the code. Truncated gives the end of the input, and
  // TrailingBytes the first extra byte. LengthBeyondBuffer and VarintOverflow give the start of
  // the length, count or number. InvalidUtf8 gives the first byte of the bad sequence, so a
  // sequence cut after 'a' is reported at 3, not at the end. DuplicateKey gives the length byte of
  // the repeated key. For TooDeep, each enclosing list takes two bytes and each enclosing map
  // four, hence the multiples of kMaxNesting.
  const MalformedCase cases[] = {
      // structure
      {"empty input", Decoder::Value, {}, Truncated, 0},
      {"int without varint", Decoder::Value, bytes({0x03}), Truncated, 1},
      {"varint cut after continuation", Decoder::Value, bytes({0x03, 0x80}), Truncated, 2},
      {"double with seven bytes", Decoder::Value, bytes({0x04, 0, 0, 0, 0, 0, 0, 0}), Truncated, 8},
      {"list item missing", Decoder::Value, bytes({0x06, 0x02, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}),
       Truncated, 11},
      {"tag 0x08", Decoder::Value, bytes({0x08}), UnknownTag, 0},
      {"tag 0xff inside list", Decoder::Value, bytes({0x06, 0x01, 0xff}), UnknownTag, 2},
      {"trailing null", Decoder::Value, bytes({0x00, 0x00}), TrailingBytes, 1},
      {"trailing after list", Decoder::Value, bytes({0x06, 0x00, 0x06}), TrailingBytes, 2},
      // lengths and counts
      {"text longer than input", Decoder::Value, bytes({0x05, 0x05, 'a'}), LengthBeyondBuffer, 1},
      {"list count above bytes left", Decoder::Value, bytes({0x06, 0x03, 0x00, 0x00}),
       LengthBeyondBuffer, 1},
      {"map count above half the bytes left", Decoder::Value, bytes({0x07, 0x02, 0x01, 'a', 0x00}),
       LengthBeyondBuffer, 1},
      {"forged 2^63 list count", Decoder::Value, concat(bytes({0x06}), concat(ff9, bytes({0x00}))),
       LengthBeyondBuffer, 1},
      {"forged 2^63 text length", Decoder::Value, concat(bytes({0x05}), concat(ff9, bytes({0x00}))),
       LengthBeyondBuffer, 1},
      {"map key longer than input", Decoder::Value, bytes({0x07, 0x01, 0x09, 'a', 0x00}),
       LengthBeyondBuffer, 2},
      // varints
      {"eleven-byte varint", Decoder::Value,
       bytes({0x03, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
       VarintOverflow, 1},
      {"tenth byte above bit 64", Decoder::Value, concat(bytes({0x03}), concat(ff9, bytes({0x02}))),
       VarintOverflow, 1},
      {"overflowing list count", Decoder::Value, concat(bytes({0x06}), concat(ff9, bytes({0x7f}))),
       VarintOverflow, 1},
      // UTF-8
      {"stray continuation byte", Decoder::Value, text(bytes({'a', 0x80})), InvalidUtf8, 3},
      {"overlong two-byte NUL", Decoder::Value, text(bytes({0xc0, 0x80})), InvalidUtf8, 2},
      {"overlong two-byte lead C1", Decoder::Value, text(bytes({0xc1, 0xbf})), InvalidUtf8, 2},
      {"overlong three-byte", Decoder::Value, text(bytes({0xe0, 0x9f, 0xbf})), InvalidUtf8, 2},
      {"overlong four-byte", Decoder::Value, text(bytes({0xf0, 0x8f, 0xbf, 0xbf})), InvalidUtf8, 2},
      {"high surrogate", Decoder::Value, text(bytes({0xed, 0xa0, 0x80})), InvalidUtf8, 2},
      {"low surrogate", Decoder::Value, text(bytes({0xed, 0xbf, 0xbf})), InvalidUtf8, 2},
      {"above U+10FFFF", Decoder::Value, text(bytes({0xf4, 0x90, 0x80, 0x80})), InvalidUtf8, 2},
      {"lead F5", Decoder::Value, text(bytes({0xf5, 0x80, 0x80, 0x80})), InvalidUtf8, 2},
      {"byte FF", Decoder::Value, text(bytes({0xff})), InvalidUtf8, 2},
      {"sequence cut by text end", Decoder::Value, text(bytes({'a', 0xe2, 0x82})), InvalidUtf8, 3},
      {"lead then ASCII", Decoder::Value, text(bytes({0xc3, 'a'})), InvalidUtf8, 2},
      {"bad byte after ASCII run", Decoder::Value,
       text(concat(ascii("0123456789abcdef"), bytes({0xa9}))), InvalidUtf8, 18},
      {"invalid map key", Decoder::Value, bytes({0x07, 0x01, 0x01, 0xc0, 0x00}), InvalidUtf8, 3},
      {"invalid method name", Decoder::MethodCall, bytes({0x01, 0xed, 0x00}), InvalidUtf8, 1},
      // nesting and keys
      {"lists one level too deep", Decoder::Value, encodeValue(nestedLists(kMaxNesting + 1)),
       TooDeep, 2 * kMaxNesting},
      {"maps one level too deep", Decoder::Value, encodeValue(nestedMaps(kMaxNesting + 1)), TooDeep,
       4 * kMaxNesting},
      {"too deep in a method argument", Decoder::MethodCall,
       concat(bytes({0x00}), encodeValue(nestedLists(kMaxNesting + 1))), TooDeep,
       1 + 2 * kMaxNesting},
      {"duplicate key", Decoder::Value, bytes({0x07, 0x02, 0x01, 'a', 0x00, 0x01, 'a', 0x02}),
       DuplicateKey, 5},
      {"duplicate key in wide map", Decoder::Value, wideMapWithDuplicate(), DuplicateKey,
       encodeValue(wideMap(20)).size()},
      // method calls
      {"empty method call", Decoder::MethodCall, {}, Truncated, 0},
      {"method without argument", Decoder::MethodCall, bytes({0x01, 'm'}), Truncated, 2},
      {"method name beyond input", Decoder::MethodCall, bytes({0x04, 'm', 0x00}),
       LengthBeyondBuffer, 0},
      {"method call with trailing byte", Decoder::MethodCall, bytes({0x01, 'm', 0x00, 0x00}),
       TrailingBytes, 3},
      // envelopes
      {"empty envelope", Decoder::Envelope, {}, Truncated, 0},
      {"success without result", Decoder::Envelope, bytes({0x00}), Truncated, 1},
      {"unknown status", Decoder::Envelope, bytes({0x02, 0x00}), BadEnvelope, 0},
      {"error without code", Decoder::Envelope, bytes({0x01}), Truncated, 1},
      {"int error code", Decoder::Envelope, bytes({0x01, 0x03, 0x02, 0x00, 0x00}), BadEnvelope, 1},
      {"int error message", Decoder::Envelope, bytes({0x01, 0x05, 0x01, 'e', 0x03, 0x02, 0x00}),
       BadEnvelope, 4},
      {"error without details", Decoder::Envelope, bytes({0x01, 0x05, 0x01, 'e', 0x00}), Truncated,
       5},
      {"envelope with trailing byte", Decoder::Envelope, bytes({0x00, 0x00, 0x00}), TrailingBytes,
       2},
  };
  for (const MalformedCase& c : cases) {
    const auto error = decodeError(c.decoder, c.input);
    // Checked before the error is read, and the loop goes on so that one accepted input does not
    // hide the results of later rows.
    if (!error) {
      ADD_FAILURE() << c.name << ": decoded without error";
      continue;
    }
    EXPECT_EQ(error->code(), c.code) << c.name << ": " << error->what();
    EXPECT_EQ(error->offset(), c.offset) << c.name << ": " << error->what();
  }
}

TEST(CodecMalformed, ErrorMessageNamesProblemAndOffset) {
  const auto error = decodeError(Decoder::Value, bytes({0x00, 0x00}));
  ASSERT_TRUE(error);
  // Searches for a part of the message, so the text around it may change without breaking the
  // test.
  EXPECT_NE(std::string(error->what()).find("trailing bytes at byte 1"), std::string::npos)
      << error->what();
}

// The codec is prefix-free: no proper prefix of a message is a message.
TEST(CodecMalformed, EveryTruncatedPrefixFailsAsTruncated) {
  struct Sample {
    const char* name;
    Decoder decoder;
    Bytes encoded;
  };
  // The samples cover nested and empty containers, multi-byte text, a map with many keys, the
  // deepest permitted nesting, and error envelopes with and without a message.
  const Sample samples[] = {
      {"mixed value", Decoder::Value,
       encodeValue(List{nullptr, true, -300, 2.5, "日本", Map{{"k", List{}}, {"é", 1}}, Map{}})},
      {"wide map", Decoder::Value, encodeValue(wideMap(20))},
      {"deep lists", Decoder::Value, encodeValue(nestedLists(kMaxNesting))},
      {"pointer update call", Decoder::MethodCall, encodeMethodCall(pointerUpdateCall())},
      {"success envelope", Decoder::Envelope, encodeSuccessEnvelope(Map{{"ok", 1.0}})},
      {"error envelope", Decoder::Envelope, encodeErrorEnvelope("code", "message", List{1})},
      {"error envelope, no message", Decoder::Envelope,
       encodeErrorEnvelope("code", std::nullopt, nullptr)},
  };
  for (const Sample& sample : samples) {
    // The whole message must decode first; otherwise failing prefixes would prove nothing about
    // truncation.
    ASSERT_NO_THROW(decodeWith(sample.decoder, sample.encoded)) << sample.name;
    // Starts with the empty prefix and stops one byte short of the full message.
    for (std::size_t length = 0; length < sample.encoded.size(); ++length) {
      const Bytes prefix(sample.encoded.begin(), sample.encoded.begin() + length);
      const auto error = decodeError(sample.decoder, prefix);
      if (!error) {
        ADD_FAILURE() << sample.name << ": prefix of " << length << " bytes decoded";
        continue;
      }
      // Either code can report a cut, depending on where it falls. The text 05 01 'x' cut to 05
      // has no length byte and is Truncated; cut to 05 01 it promises one byte with none left and
      // is LengthBeyondBuffer. Text cut inside a character must also fail on its length, not as
      // InvalidUtf8.
      EXPECT_TRUE(error->code() == DecodeErrorCode::Truncated ||
                  error->code() == DecodeErrorCode::LengthBeyondBuffer)
          << sample.name << ", prefix of " << length << " bytes: " << error->what();
    }
  }
}

}  // namespace
}  // namespace messaging
