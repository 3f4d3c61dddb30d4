#pragma once

// The binary encoding of channel messages. Every value starts with a one-byte tag:
//   0x00 null   0x01 false   0x02 true
//   0x03 int    zigzag LEB128 varint (1 to 10 bytes)
//   0x04 double 8 bytes IEEE 754, little-endian
//   0x05 text   varint byte length, UTF-8 bytes
//   0x06 list   varint count, that many values
//   0x07 map    varint count, that many (varint key length, UTF-8 key bytes, value)
// A method call is: varint name length, UTF-8 name, one value (the argument).
// A reply envelope is: 0x00 then the result value, or 0x01 then the error code (text value),
// the error message (text or null value) and the details (any value).
// Decoding checks every length against the buffer, rejects unknown tags, invalid UTF-8,
// nesting deeper than kMaxNesting, duplicate map keys and trailing bytes. Encoding trusts its
// input: text that is not UTF-8 or a value nested too deep encodes, but will not decode.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "messaging/value.h"

namespace messaging {

using Bytes = std::vector<std::uint8_t>;

// Lists and maps may nest this deep; the top-level value is at depth 1.
inline constexpr std::size_t kMaxNesting = 128;

enum class DecodeErrorCode {
  Truncated,           // the input ends inside a value
  UnknownTag,          // a tag byte that no kind uses
  LengthBeyondBuffer,  // a length or count larger than the bytes left
  InvalidUtf8,         // a text or key that is not valid UTF-8
  TooDeep,             // lists and maps nested deeper than kMaxNesting
  TrailingBytes,       // bytes left after a complete message
  VarintOverflow,      // a varint longer than 10 bytes or above 64 bits
  DuplicateKey,        // a map with the same key twice
  BadEnvelope,         // a reply envelope with an unknown status byte or a non-text code
};

const char* describe(DecodeErrorCode code);

class DecodeError : public std::runtime_error {
 public:
  DecodeError(DecodeErrorCode code, std::size_t offset);
  DecodeErrorCode code() const { return code_; }
  std::size_t offset() const { return offset_; }

 private:
  DecodeErrorCode code_;
  std::size_t offset_;
};

struct MethodCall {
  std::string method;
  Value arguments;
};

// One decoded reply: a result, or an error with code, optional message and details.
struct ReplyEnvelope {
  bool isError = false;
  Value result;
  std::string errorCode;
  std::optional<std::string> errorMessage;
  Value errorDetails;
};

void encodeValue(const Value& value, Bytes& out);
Bytes encodeValue(const Value& value);
Value decodeValue(std::span<const std::uint8_t> bytes);  // throws DecodeError

Bytes encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(std::span<const std::uint8_t> bytes);  // throws DecodeError

Bytes encodeSuccessEnvelope(const Value& result);
Bytes encodeErrorEnvelope(const std::string& code, const std::optional<std::string>& message,
                          const Value& details);
ReplyEnvelope decodeEnvelope(std::span<const std::uint8_t> bytes);  // throws DecodeError

}  // namespace messaging
