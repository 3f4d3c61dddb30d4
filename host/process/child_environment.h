#pragma once

// The environment of the processes the app starts (the browser, Xvfb): only what they need to
// fit into the user's session, never what changes how they load code, where they find
// programs or what they write about their TLS sessions.

#include <string>
#include <string_view>
#include <vector>

namespace host {

// PATH for the child: fixed, never the app's own (a folder early in it would decide which
// program the browser runs for, say, a helper it looks up by name).
inline constexpr std::string_view kChildSearchPath = "PATH=/usr/bin:/bin";

// Whether a variable of the app's environment is passed on, by its name.
bool passesToChild(std::string_view name);

// The child's environment ("NAME=value" each): the entries of `inherited` (a null-terminated
// array like environ) that pass, the fixed PATH, then `overrides`, which replace inherited
// variables of the same names.
std::vector<std::string> childEnvironment(const char* const* inherited,
                                          const std::vector<std::string>& overrides);

}  // namespace host
