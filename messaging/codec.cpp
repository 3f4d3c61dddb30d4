/*
 * Turns values, method calls and replies into a tagged binary form and back. Encoding walks a
 * value twice: valueSize counts the bytes, then writeValue fills a buffer of that size without
 * bounds checks, so the two must agree for every kind. Decoding moves a Reader over the caller's
 * bytes and throws DecodeError, with an offset, at the first fault. The public decoders end with
 * expectEnd, so a valid value followed by extra bytes is refused.
 */
#include "messaging/codec.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace messaging {

namespace {

// These numbers are the wire format, so both ends must change together. A bool has no payload: its
// value is in the tag.
enum Tag : std::uint8_t {
  kTagNull = 0x00,
  kTagFalse = 0x01,
  kTagTrue = 0x02,
  kTagInt = 0x03,
  kTagDouble = 0x04,
  kTagString = 0x05,
  kTagList = 0x06,
  kTagMap = 0x07,
};

// The first byte of a reply. It shares numbers with the tags, and its position alone tells them
// apart.
enum EnvelopeStatus : std::uint8_t {
  kStatusSuccess = 0x00,
  kStatusError = 0x01,
};

// Seven bits go into each byte: nine bytes carry 63 bits, and the tenth carries the last.
constexpr std::size_t kMaxVarintBytes = 10;
// Below this many entries a linear scan finds duplicate keys faster than a hash set.
constexpr std::uint64_t kLinearKeyScanLimit = 16;

// Maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negative numbers stay short; as plain 64-bit patterns
// they would take ten bytes. The right shift yields all ones for a negative number and zero
// otherwise.
constexpr std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

// Reverses zigzag: for 3, the shift gives 1 and the odd bit gives all ones, and their XOR is -2.
constexpr std::int64_t unzigzag(std::uint64_t u) {
  return static_cast<std::int64_t>((u >> 1) ^ (0 - (u & 1)));
}

// Rounds the bit count up to groups of seven: 300 has 9 bits, and (9 + 6) / 7 is 2 bytes. Zero has
// no bits and would come out as 0 bytes, so small values are handled apart.
constexpr std::size_t varintSize(std::uint64_t v) {
  return v < 0x80 ? 1 : (static_cast<std::size_t>(std::bit_width(v)) + 6) / 7;
}

std::uint64_t doubleBits(double d) { return std::bit_cast<std::uint64_t>(d); }

// ---- encoding: one pass to size the output, one to write it ----

std::size_t textSize(std::string_view s) { return varintSize(s.size()) + s.size(); }

// Must mirror writeValue byte for byte. A count too small here would make the writer run past the
// buffer.
std::size_t valueSize(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool:
      return 1;
    case Value::Kind::Int:
      return 1 + varintSize(zigzag(*value.getIf<std::int64_t>()));
    case Value::Kind::Double:
      return 1 + sizeof(double);
    case Value::Kind::String:
      return 1 + textSize(*value.getIf<std::string>());
    case Value::Kind::List: {
      const List& list = *value.getIf<List>();
      std::size_t size = 1 + varintSize(list.size());
      for (const Value& item : list) size += valueSize(item);
      return size;
    }
    case Value::Kind::Map: {
      const Map& map = *value.getIf<Map>();
      std::size_t size = 1 + varintSize(map.size());
      // Keys are text without a tag, since a key can be nothing else; readMapBody relies on this.
      for (const auto& [key, item] : map) size += textSize(key) + valueSize(item);
      return size;
    }
  }
  return 0;
}

// Writes the lowest seven bits first, with the high bit meaning that more follows: 300 becomes
// 0xAC 0x02. The caller must have reserved varintSize(v) bytes.
std::uint8_t* writeVarint(std::uint64_t v, std::uint8_t* p) {
  while (v >= 0x80) {
    *p++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<std::uint8_t>(v);
  return p;
}

std::uint8_t* writeText(std::string_view s, std::uint8_t* p) {
  p = writeVarint(s.size(), p);
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

std::uint8_t* writeDouble(double d, std::uint8_t* p) {
  std::uint64_t bits = doubleBits(d);
  // Doubles are little-endian on the wire; other machines write them byte by byte, lowest first.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &bits, sizeof bits);
  } else {
    for (std::size_t i = 0; i < sizeof bits; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
  return p + sizeof bits;
}

std::uint8_t* writeValue(const Value& value, std::uint8_t* p) {
  switch (value.kind()) {
    case Value::Kind::Null:
      *p++ = kTagNull;
      return p;
    case Value::Kind::Bool:
      *p++ = *value.getIf<bool>() ? kTagTrue : kTagFalse;
      return p;
    case Value::Kind::Int:
      *p++ = kTagInt;
      return writeVarint(zigzag(*value.getIf<std::int64_t>()), p);
    case Value::Kind::Double:
      *p++ = kTagDouble;
      return writeDouble(*value.getIf<double>(), p);
    case Value::Kind::String:
      *p++ = kTagString;
      return writeText(*value.getIf<std::string>(), p);
    case Value::Kind::List: {
      const List& list = *value.getIf<List>();
      *p++ = kTagList;
      p = writeVarint(list.size(), p);
      for (const Value& item : list) p = writeValue(item, p);
      return p;
    }
    case Value::Kind::Map: {
      const Map& map = *value.getIf<Map>();
      *p++ = kTagMap;
      p = writeVarint(map.size(), p);
      // The inner call runs first and returns the position after the key, which is where the value
      // starts.
      for (const auto& [key, item] : map) p = writeValue(item, writeText(key, p));
      return p;
    }
  }
  return p;
}

// Grows `out` by exactly `size` bytes and returns where they start.
std::uint8_t* extend(Bytes& out, std::size_t size) {
  // Bytes already in the buffer are kept. The returned pointer holds until the buffer grows again,
  // so callers size the whole message in one go.
  std::size_t old = out.size();
  out.resize(old + size);
  return out.data() + old;
}

// ---- decoding ----

// Returns the first byte of the first invalid sequence, or nullptr when all of [p, end) is UTF-8.
// Rejects overlong forms, surrogates, code points above U+10FFFF and stray continuation bytes.
const std::uint8_t* findInvalidUtf8(const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end) {
    // Fast path for ASCII: eight bytes without a high bit are skipped at once. The copy into a
    // word avoids an unaligned read.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    const std::uint8_t lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    std::ptrdiff_t trailing;
    // The permitted range of the second byte. Some lead bytes narrow it below, which is where
    // overlong forms and surrogates are caught.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trailing = 1;
    } else if (lead == 0xE0) {
      trailing = 2;
      low = 0xA0;  // below: overlong
    } else if (lead == 0xED) {
      trailing = 2;
      high = 0x9F;  // above: surrogates
    } else if (lead >= 0xE1 && lead <= 0xEF) {
      trailing = 2;
    } else if (lead == 0xF0) {
      trailing = 3;
      low = 0x90;  // below: overlong
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      trailing = 3;
    } else if (lead == 0xF4) {
      trailing = 3;
      high = 0x8F;  // above: beyond U+10FFFF
    } else {
      return p;  // continuation byte, overlong two-byte lead, or beyond U+10FFFF
    }
    // A sequence needs trailing + 1 bytes: a three-byte lead with two bytes left (2 <= 2) is cut
    // off and reported at the lead.
    if (end - p <= trailing) return p;
    if (p[1] < low || p[1] > high) return p;
    // Starts at 2 because the second byte was already checked against its narrower range.
    for (std::ptrdiff_t i = 2; i <= trailing; ++i) {
      if ((p[i] & 0xC0) != 0x80) return p;
    }
    p += trailing + 1;
  }
  return nullptr;
}

// A cursor over bytes it does not own. The input must outlive the Reader and the views readText
// returns; begin_ is kept to turn positions into error offsets.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes)
      : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  [[noreturn]] void fail(DecodeErrorCode code, const std::uint8_t* at) const {
    throw DecodeError(code, static_cast<std::size_t>(at - begin_));
  }

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  const std::uint8_t* position() const { return p_; }

  std::uint8_t readByte() {
    if (p_ == end_) fail(DecodeErrorCode::Truncated, p_);
    return *p_++;
  }

  // Fails with Truncated at the end of input, so callers may peek at a tag.
  std::uint8_t peekByte() const {
    if (p_ == end_) fail(DecodeErrorCode::Truncated, p_);
    return *p_;
  }

  std::uint64_t readVarint() {
    const std::uint8_t* start = p_;
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < kMaxVarintBytes; ++i) {
      const std::uint8_t byte = readByte();
      // The tenth byte holds the 64th bit only and ends the varint.
      if (i == kMaxVarintBytes - 1 && byte > 1) fail(DecodeErrorCode::VarintOverflow, start);
      // For 0xAC 0x02, the first byte gives 44 and the second 2 << 7 = 256, together 300.
      result |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
      if ((byte & 0x80) == 0) return result;
    }
    fail(DecodeErrorCode::VarintOverflow, start);  // unreachable: the tenth byte returns or fails
  }

  // A length or count whose items take at least `minItemBytes` each, checked against the input
  // left so that a forged count cannot make us reserve memory the message could never fill.
  std::size_t readCount(std::size_t minItemBytes) {
    const std::uint8_t* at = p_;
    const std::uint64_t count = readVarint();
    // Dividing avoids the overflow that multiplying a huge count could cause. With 5 bytes left
    // and 2 per item, a count of 3 fails because 5 / 2 is 2.
    if (count > remaining() / minItemBytes) fail(DecodeErrorCode::LengthBeyondBuffer, at);
    return static_cast<std::size_t>(count);
  }

  // Length-prefixed UTF-8, viewed in place.
  std::string_view readText() {
    const std::size_t length = readCount(1);
    const std::uint8_t* start = p_;
    // readCount has shown that the whole length lies inside the input, so the scan stays within
    // it. The error points at the bad sequence, not at the start of the text.
    if (const std::uint8_t* bad = findInvalidUtf8(start, start + length)) {
      fail(DecodeErrorCode::InvalidUtf8, bad);
    }
    p_ += length;
    return {reinterpret_cast<const char*>(start), length};
  }

  double readDouble() {
    if (remaining() < sizeof(double)) fail(DecodeErrorCode::Truncated, end_);
    std::uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&bits, p_, sizeof bits);
    } else {
      for (std::size_t i = 0; i < sizeof bits; ++i) bits |= std::uint64_t{p_[i]} << (8 * i);
    }
    p_ += sizeof bits;
    return std::bit_cast<double>(bits);
  }

  // `depth` is the nesting level of the value about to be read; the top level is 1.
  Value readValue(std::size_t depth) {
    // Remembered because readByte moves on, and errors about the tag should point at the tag.
    const std::uint8_t* at = p_;
    switch (readByte()) {
      case kTagNull:
        return Value();
      case kTagFalse:
        return Value(false);
      case kTagTrue:
        return Value(true);
      case kTagInt:
        return Value(unzigzag(readVarint()));
      case kTagDouble:
        return Value(readDouble());
      case kTagString:
        return Value(readText());
      case kTagList:
        // Limits recursion, and with it stack use. Just containers are checked, so a plain value
        // inside the deepest permitted list still decodes.
        if (depth > kMaxNesting) fail(DecodeErrorCode::TooDeep, at);
        return Value(readListBody(depth));
      case kTagMap:
        if (depth > kMaxNesting) fail(DecodeErrorCode::TooDeep, at);
        return Value(readMapBody(depth));
      default:
        fail(DecodeErrorCode::UnknownTag, at);
    }
  }

  void expectEnd() const {
    if (p_ != end_) fail(DecodeErrorCode::TrailingBytes, p_);
  }

 private:
  List readListBody(std::size_t depth) {
    const std::size_t count = readCount(1);  // each item has at least its tag
    List list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) list.push_back(readValue(depth + 1));
    return list;
  }

  Map readMapBody(std::size_t depth) {
    const std::size_t count = readCount(2);  // each entry has at least a key length and a tag
    Map map;
    map.reserve(count);
    // The views point into the input rather than into the map, so they stay valid while the map
    // grows.
    std::unordered_set<std::string_view> seen;
    const bool useSet = count > kLinearKeyScanLimit;
    if (useSet) seen.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* keyAt = p_;
      const std::string_view key = readText();
      // Up to 16 entries the map itself is searched; from 17 on the set is used, which avoids
      // quadratic time for large maps.
      const bool duplicate = useSet ? !seen.insert(key).second : map.contains(key);
      // A repeated key is an error, reported at the second occurrence, instead of one value
      // silently replacing the other.
      if (duplicate) fail(DecodeErrorCode::DuplicateKey, keyAt);
      Value item = readValue(depth + 1);
      map.appendUnchecked(std::string(key), std::move(item));
    }
    return map;
  }

  const std::uint8_t* begin_;
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

std::string decodeErrorMessage(DecodeErrorCode code, std::size_t offset) {
  return std::string("cannot decode channel message: ") + describe(code) + " at byte " +
         std::to_string(offset);
}

}  // namespace

// Returns string literals, so the pointer stays valid for the whole run of the program.
const char* describe(DecodeErrorCode code) {
  switch (code) {
    case DecodeErrorCode::Truncated:
      return "input ends inside a value";
    case DecodeErrorCode::UnknownTag:
      return "unknown tag";
    case DecodeErrorCode::LengthBeyondBuffer:
      return "length beyond the end of input";
    case DecodeErrorCode::InvalidUtf8:
      return "invalid UTF-8";
    case DecodeErrorCode::TooDeep:
      return "nesting too deep";
    case DecodeErrorCode::TrailingBytes:
      return "trailing bytes";
    case DecodeErrorCode::VarintOverflow:
      return "varint overflow";
    case DecodeErrorCode::DuplicateKey:
      return "duplicate map key";
    case DecodeErrorCode::BadEnvelope:
      return "bad reply envelope";
  }
  return "unknown decode error";
}

DecodeError::DecodeError(DecodeErrorCode code, std::size_t offset)
    : std::runtime_error(decodeErrorMessage(code, offset)), code_(code), offset_(offset) {}

// Appends to the buffer without clearing it, so a caller can put a value behind bytes it has
// already written.
void encodeValue(const Value& value, Bytes& out) {
  writeValue(value, extend(out, valueSize(value)));
}

Bytes encodeValue(const Value& value) {
  Bytes out;
  encodeValue(value, out);
  return out;
}

Value decodeValue(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  // The top level counts as depth 1; each list or map adds one.
  Value value = reader.readValue(1);
  reader.expectEnd();
  return value;
}

Bytes encodeMethodCall(const MethodCall& call) {
  Bytes out;
  // The method name goes first, without a tag, and the arguments follow as an ordinary tagged
  // value. decodeMethodCall reads them in the same order.
  std::uint8_t* p = extend(out, textSize(call.method) + valueSize(call.arguments));
  writeValue(call.arguments, writeText(call.method, p));
  return out;
}

MethodCall decodeMethodCall(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  MethodCall call;
  call.method = reader.readText();
  call.arguments = reader.readValue(1);
  reader.expectEnd();
  return call;
}

Bytes encodeSuccessEnvelope(const Value& result) {
  Bytes out;
  std::uint8_t* p = extend(out, 1 + valueSize(result));
  *p++ = kStatusSuccess;
  writeValue(result, p);
  return out;
}

Bytes encodeErrorEnvelope(const std::string& code, const std::optional<std::string>& message,
                          const Value& details) {
  Bytes out;
  // A missing message still takes one byte, its null tag, so the decoder can tell it from an empty
  // one.
  const std::size_t messageSize = message ? 1 + textSize(*message) : 1;
  // The 2 covers the status byte and the code's tag. Code "E" with no message and null details
  // takes 2 + 2 + 1 + 1 = 6 bytes.
  std::uint8_t* p = extend(out, 2 + textSize(code) + messageSize + valueSize(details));
  *p++ = kStatusError;
  *p++ = kTagString;
  p = writeText(code, p);
  if (message) {
    *p++ = kTagString;
    p = writeText(*message, p);
  } else {
    *p++ = kTagNull;
  }
  writeValue(details, p);
  return out;
}

ReplyEnvelope decodeEnvelope(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  ReplyEnvelope envelope;
  // Taken before the read, so that an unknown status is reported at its own offset.
  const std::uint8_t* statusAt = reader.position();
  switch (reader.readByte()) {
    case kStatusSuccess:
      envelope.result = reader.readValue(1);
      break;
    case kStatusError: {
      envelope.isError = true;
      // Peeking leaves the position on the unexpected tag, so the error offset names that byte
      // rather than the next.
      if (reader.peekByte() != kTagString) {
        reader.fail(DecodeErrorCode::BadEnvelope, reader.position());
      }
      reader.readByte();
      envelope.errorCode = reader.readText();
      const std::uint8_t messageTag = reader.peekByte();
      if (messageTag == kTagString) {
        reader.readByte();
        envelope.errorMessage = std::string(reader.readText());
      } else if (messageTag == kTagNull) {
        // The null tag is consumed so that the details start at the right byte; errorMessage is
        // left as constructed.
        reader.readByte();
      } else {
        reader.fail(DecodeErrorCode::BadEnvelope, reader.position());
      }
      envelope.errorDetails = reader.readValue(1);
      break;
    }
    default:
      reader.fail(DecodeErrorCode::BadEnvelope, statusAt);
  }
  reader.expectEnd();
  return envelope;
}

}  // namespace messaging
