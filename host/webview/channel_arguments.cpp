/*
 * Checks loosely typed channel values and either returns the C++ type asked for or throws an
 * ArgumentError naming the argument, so callers need no shape checks of their own. Some readers
 * take a whole value; the field readers look a key up in a map first and then check its type, and
 * the optional ones differ only for a key that is absent or null.
 */
#include "host/webview/channel_arguments.h"

#include <cmath>

namespace host {

using messaging::Value;

namespace {

std::string describe(const Value& value) { return std::string(kindName(value.kind())); }

}  // namespace

// The reference points into `arguments`, which must outlive its use; the same goes for mapOf and
// field.
const messaging::List& listOf(const Value& arguments, std::size_t count, std::string_view what) {
  const auto* list = arguments.getIf<messaging::List>();
  if (list == nullptr || list->size() != count) {
    throw ArgumentError(std::string(what) + " must be a list of " + std::to_string(count) +
                        " values, got " + arguments.toString());
  }
  return *list;
}

const messaging::Map& mapOf(const Value& arguments, std::string_view what) {
  const auto* map = arguments.getIf<messaging::Map>();
  if (map == nullptr) {
    throw ArgumentError(std::string(what) + " must be a map, got " + describe(arguments));
  }
  return *map;
}

double finiteNumber(const Value& value, std::string_view what) {
  double number = 0;
  if (const auto* d = value.getIf<double>()) {
    number = *d;
  } else if (const auto* i = value.getIf<std::int64_t>()) {
    number = static_cast<double>(*i);
  } else {
    throw ArgumentError(std::string(what) + " must be a number, got " + describe(value));
  }
  // Only the double branch can fail this; an int64 converts to a finite number, though above 2^53
  // it may be rounded.
  if (!std::isfinite(number)) throw ArgumentError(std::string(what) + " must be finite");
  return number;
}

std::int64_t integer(const Value& value, std::string_view what) {
  if (const auto* i = value.getIf<std::int64_t>()) return *i;
  if (const auto* d = value.getIf<double>()) {
    // The bound lies just under 2^53 (about 9.007e15), below which a double holds each whole
    // number exactly, so the cast neither overflows nor changes the value: 3.0 gives 3, while 3.5
    // and NaN are refused.
    if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.0e15) {
      return static_cast<std::int64_t>(*d);
    }
  }
  throw ArgumentError(std::string(what) + " must be an integer, got " + value.toString());
}

const Value& field(const messaging::Map& map, std::string_view key) {
  const Value* value = map.find(key);
  if (value == nullptr) throw ArgumentError("missing \"" + std::string(key) + "\"");
  return *value;
}

std::string textField(const messaging::Map& map, std::string_view key) {
  const Value& value = field(map, key);
  if (const auto* text = value.getIf<std::string>()) return *text;
  throw ArgumentError("\"" + std::string(key) + "\" must be text, got " + describe(value));
}

// The fallback covers absence only: a value of another type, such as a number, still throws from
// textField.
std::string optionalTextField(const messaging::Map& map, std::string_view key,
                              std::string fallback) {
  const Value* value = map.find(key);
  if (value == nullptr || value->isNull()) return fallback;
  return textField(map, key);
}

std::int64_t optionalIntField(const messaging::Map& map, std::string_view key,
                              std::int64_t fallback) {
  const Value* value = map.find(key);
  if (value == nullptr || value->isNull()) return fallback;
  return integer(*value, "\"" + std::string(key) + "\"");
}

bool boolField(const messaging::Map& map, std::string_view key) {
  const Value& value = field(map, key);
  if (const auto* b = value.getIf<bool>()) return *b;
  throw ArgumentError("\"" + std::string(key) + "\" must be a bool, got " + describe(value));
}

bool optionalBoolField(const messaging::Map& map, std::string_view key, bool fallback) {
  const Value* value = map.find(key);
  if (value == nullptr || value->isNull()) return fallback;
  return boolField(map, key);
}

}  // namespace host
