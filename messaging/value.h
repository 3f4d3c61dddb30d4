#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace messaging {

class Value;
using List = std::vector<Value>;

// A text-keyed map that keeps insertion order. Setting an existing key replaces its value in place.
class Map {
 public:
  using Entry = std::pair<std::string, Value>;
  using const_iterator = std::vector<Entry>::const_iterator;

  Map() = default;
  Map(std::initializer_list<Entry> entries);

  // nullptr when the key is absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  void set(std::string key, Value value);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  // Appends without looking for an existing key; for decoders that have checked already.
  void appendUnchecked(std::string key, Value value);

  friend bool operator==(const Map& a, const Map& b);

 private:
  std::vector<Entry> entries_;
};

// A channel message value: null, bool, 64-bit integer, double, UTF-8 text, list or ordered map.
// Integers and doubles are distinct kinds: Value(800) != Value(800.0).
class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Int, Double, String, List, Map };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) : data_(static_cast<std::int64_t>(i)) {}
  template <std::floating_point F>
  Value(F d) : data_(static_cast<double>(d)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(List l) : data_(std::move(l)) {}
  Value(Map m) : data_(std::move(m)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isInt() const { return kind() == Kind::Int; }
  bool isDouble() const { return kind() == Kind::Double; }
  bool isString() const { return kind() == Kind::String; }
  bool isList() const { return kind() == Kind::List; }
  bool isMap() const { return kind() == Kind::Map; }

  // Checked accessors: throw TypeError (messaging/errors.h) naming both kinds on a mismatch.
  bool asBool() const;
  std::int64_t asInt() const;
  double asDouble() const;
  const std::string& asString() const;
  const List& asList() const;
  const Map& asMap() const;
  List& asList();
  Map& asMap();

  // Unchecked peeks: nullptr on a mismatch.
  template <class T>
  const T* getIf() const {
    return std::get_if<T>(&data_);
  }

  // Identity of values: same kind and same contents; doubles compare by bit pattern, so
  // -0.0 != 0.0 and a NaN equals the same NaN. Map entries compare in order.
  friend bool operator==(const Value& a, const Value& b);

  // A short readable rendering for messages and test output, e.g. [800, 800.0, "a", {"k": null}].
  std::string toString() const;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map> data_;
};

std::string_view kindName(Value::Kind kind);

// Writes toString(); lets test frameworks print values.
std::ostream& operator<<(std::ostream& os, const Value& value);
std::ostream& operator<<(std::ostream& os, const Map& map);

}  // namespace messaging
