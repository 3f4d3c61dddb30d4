#pragma once

#include "messaging/value.h"

namespace surface_testing {

// Whether two channel values are the same, telling 0.0 from -0.0 and integers from doubles.
bool sameValue(const messaging::Value& a, const messaging::Value& b);

}  // namespace surface_testing
