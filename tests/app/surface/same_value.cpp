#include "same_value.h"

#include <cmath>

namespace surface_testing {

using messaging::Value;

bool sameValue(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  if (a.isDouble()) {
    return a.asDouble() == b.asDouble() && std::signbit(a.asDouble()) == std::signbit(b.asDouble());
  }
  if (a.isList()) {
    const auto& left = a.asList();
    const auto& right = b.asList();
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (!sameValue(left[i], right[i])) return false;
    }
    return true;
  }
  if (a.isMap()) {
    const auto& left = a.asMap();
    const auto& right = b.asMap();
    if (left.size() != right.size()) return false;
    auto l = left.begin();
    auto r = right.begin();
    for (; l != left.end(); ++l, ++r) {
      if (l->first != r->first || !sameValue(l->second, r->second)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace surface_testing
