/*
 * Implements the insertion-ordered map and the variant value. Map keeps its entries in one vector:
 * lookups scan it from the front, and set looks for the key before it appends. The checked
 * accessors share one template, which turns a kind mismatch into a TypeError. toString walks a
 * value recursively and appends each piece to a single string, and both stream operators print
 * that text.
 */
#include "messaging/value.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <ostream>

#include "messaging/errors.h"

namespace messaging {

// Entries go through set, so a repeated key keeps its first position and takes its last value: {a:
// 1, b: 2, a: 3} ends as {a: 3, b: 2}.
Map::Map(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  for (const auto& [key, value] : entries) set(key, value);
}

// The pointer leads into the entry vector, so adding an entry later may reallocate the vector and
// leave the pointer dangling.
const Value* Map::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

// as_const picks the const overload; without it this function would call itself forever. Casting
// const away is allowed because the map itself is not const here.
Value* Map::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

void Map::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// Adding a key that is already present leaves two entries: find returns the first, while size and
// iteration see both.
void Map::appendUnchecked(std::string key, Value value) {
  entries_.emplace_back(std::move(key), std::move(value));
}

bool operator==(const Map& a, const Map& b) { return a.entries_ == b.entries_; }

std::string_view kindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return "bool";
    case Value::Kind::Int:
      return "int";
    case Value::Kind::Double:
      return "double";
    case Value::Kind::String:
      return "string";
    case Value::Kind::List:
      return "list";
    case Value::Kind::Map:
      return "map";
  }
  // Reached only for a number that is no enumerator. The switch has no default, so compilers can
  // warn when a new kind lacks a name.
  return "unknown";
}

namespace {

[[noreturn]] void throwKindMismatch(Value::Kind expected, Value::Kind actual) {
  std::string message = "expected ";
  message += kindName(expected);
  message += ", got ";
  message += kindName(actual);
  throw TypeError(message);
}

// T picks the variant alternative and expected only feeds the message, so callers must pass a
// matching pair. The reference points into the value and lives no longer than it.
template <class T>
const T& checkedGet(const Value& value, Value::Kind expected) {
  if (const T* p = value.getIf<T>()) return *p;
  throwKindMismatch(expected, value.kind());
}

}  // namespace

bool Value::asBool() const { return checkedGet<bool>(*this, Kind::Bool); }
std::int64_t Value::asInt() const { return checkedGet<std::int64_t>(*this, Kind::Int); }
double Value::asDouble() const { return checkedGet<double>(*this, Kind::Double); }
const std::string& Value::asString() const { return checkedGet<std::string>(*this, Kind::String); }
const List& Value::asList() const { return checkedGet<List>(*this, Kind::List); }
const Map& Value::asMap() const { return checkedGet<Map>(*this, Kind::Map); }
List& Value::asList() { return const_cast<List&>(std::as_const(*this).asList()); }
Map& Value::asMap() { return const_cast<Map&>(std::as_const(*this).asMap()); }

bool operator==(const Value& a, const Value& b) {
  // Besides telling Value(1) from Value(1.0), this keeps std::get<double> on b below from
  // throwing.
  if (a.data_.index() != b.data_.index()) return false;
  if (const double* d = std::get_if<double>(&a.data_)) {
    return std::bit_cast<std::uint64_t>(*d) ==
           std::bit_cast<std::uint64_t>(std::get<double>(b.data_));
  }
  return a.data_ == b.data_;
}

namespace {

// Shortest text that reads back to the same double, always with a fraction or exponent so that
// a double never looks like an int.
void appendDouble(double d, std::string& out) {
  // NaN and infinity must leave early: their to_chars text has neither point nor exponent, so the
  // last line would add ".0" to it.
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-Infinity" : "Infinity";
    return;
  }
  char buffer[32];
  // The shortest form of a double takes at most 24 characters, so it fits the buffer and ec needs
  // no check.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  // 800.0 is written as "800" and becomes "800.0"; 0.5 and 1e+30 stay as they are.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void appendQuoted(std::string_view s, std::string& out) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// The switch has settled the kind, so the getIf results are not null. Recursion goes as deep as
// the value is nested.
void appendValue(const Value& value, std::string& out) {
  switch (value.kind()) {
    case Value::Kind::Null:
      out += "null";
      return;
    case Value::Kind::Bool:
      out += *value.getIf<bool>() ? "true" : "false";
      return;
    case Value::Kind::Int:
      out += std::to_string(*value.getIf<std::int64_t>());
      return;
    case Value::Kind::Double:
      appendDouble(*value.getIf<double>(), out);
      return;
    case Value::Kind::String:
      appendQuoted(*value.getIf<std::string>(), out);
      return;
    case Value::Kind::List: {
      out += '[';
      bool first = true;
      for (const Value& item : *value.getIf<List>()) {
        if (!first) out += ", ";
        first = false;
        appendValue(item, out);
      }
      out += ']';
      return;
    }
    case Value::Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : *value.getIf<Map>()) {
        if (!first) out += ", ";
        first = false;
        appendQuoted(key, out);
        out += ": ";
        appendValue(item, out);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string Value::toString() const {
  std::string out;
  appendValue(*this, out);
  return out;
}

std::ostream& operator<<(std::ostream& os, const Value& value) { return os << value.toString(); }

// Wrapping the map in a Value copies it whole, which matters only for large maps.
std::ostream& operator<<(std::ostream& os, const Map& map) { return os << Value(map).toString(); }

}  // namespace messaging
