#pragma once

// Reading command arguments from the UI side, with errors that say what was wrong.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "messaging/value.h"

namespace host {

// A command argument of the wrong shape; the message goes back to the UI side.
class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A list of exactly `count` elements.
const messaging::List& listOf(const messaging::Value& arguments, std::size_t count,
                              std::string_view what);
const messaging::Map& mapOf(const messaging::Value& arguments, std::string_view what);

// A finite number; ints are accepted where doubles are expected.
double finiteNumber(const messaging::Value& value, std::string_view what);
// An integer; a double with an integral value is accepted too.
std::int64_t integer(const messaging::Value& value, std::string_view what);

// Map fields. The optional forms return the fallback when the key is absent or null.
const messaging::Value& field(const messaging::Map& map, std::string_view key);
std::string textField(const messaging::Map& map, std::string_view key);
std::string optionalTextField(const messaging::Map& map, std::string_view key,
                              std::string fallback = {});
std::int64_t optionalIntField(const messaging::Map& map, std::string_view key,
                              std::int64_t fallback);
bool boolField(const messaging::Map& map, std::string_view key);
bool optionalBoolField(const messaging::Map& map, std::string_view key, bool fallback);

}  // namespace host
