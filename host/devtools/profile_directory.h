#pragma once

#include <string>

#include "base/result.h"

namespace host {

// Creates `path` (and missing parents) with mode 0700, or tightens an existing directory to
// 0700: the profile holds the portal's cookies. A kSystem error when it cannot
// (kInvalidArgument for an empty path).
base::Status ensurePrivateDirectory(const std::string& path);

}  // namespace host
