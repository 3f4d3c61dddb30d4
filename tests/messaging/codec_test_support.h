#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "messaging/codec.h"

namespace messaging::testing {

inline Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// `depth` lists, one inside the other; the innermost holds a single int.
inline Value nestedLists(std::size_t depth) {
  Value value = 1;
  for (std::size_t i = 0; i < depth; ++i) value = List{std::move(value)};
  return value;
}

// The same with single-entry maps.
inline Value nestedMaps(std::size_t depth) {
  Value value = 1;
  for (std::size_t i = 0; i < depth; ++i) value = Map{{"k", std::move(value)}};
  return value;
}

// A map whose keys are "k0", "k1", ...; large enough to take the hashed duplicate check.
inline Map wideMap(std::size_t entries) {
  Map map;
  for (std::size_t i = 0; i < entries; ++i) map.set("k" + std::to_string(i), Value(i));
  return map;
}

inline MethodCall pointerUpdateCall() {
  return {"setPointerUpdate", List{7, 1, 10.5, 20.25, 1.0, 0.5}};
}

}  // namespace messaging::testing
