#pragma once

#include <string>

namespace host {

// Creates `path` (and missing parents) with mode 0700, or tightens an existing directory to
// 0700: the profile holds the portal's cookies. False with *error when it cannot.
bool ensurePrivateDirectory(const std::string& path, std::string* error);

}  // namespace host
