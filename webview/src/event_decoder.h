#pragma once

// Pieces of the host event decoder that stand on their own: the JSON decoding of web messages
// and the bounded conversion of enumeration positions.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "messaging/value.h"

namespace webview {

// Web messages come from web pages; deeper documents are rejected before they are built, so a
// hostile page cannot exhaust the stack. The top-level value is at depth 1.
inline constexpr std::size_t kMaxWebMessageNesting = 512;

// A web message that is not one valid JSON document, or is nested too deep.
class JsonFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes one JSON document: integers that fit in 64 bits stay integers, other numbers become
// doubles, objects keep the order of their keys (a repeated key keeps its first place and its
// last value). Throws JsonFormatError.
messaging::Value decodeJson(std::string_view text);

// The member at `position` of an enumeration with `count` members; throws messaging::RangeError
// for any other position.
template <class E>
E memberAtPosition(std::int64_t position, std::int64_t count);

void throwPositionOutOfRange(std::int64_t position, std::int64_t count);

template <class E>
E memberAtPosition(std::int64_t position, std::int64_t count) {
  if (position < 0 || position >= count) throwPositionOutOfRange(position, count);
  return static_cast<E>(position);
}

}  // namespace webview
