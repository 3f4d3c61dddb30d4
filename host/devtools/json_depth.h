#pragma once

#include <string_view>

namespace host {

// True when no array or object in `text` is nested deeper than maxDepth. Only brackets outside
// string literals count, so for valid JSON this is the exact depth, and for malformed text it
// never reports less nesting than a parser would reach before failing. Runs in linear time with
// no recursion, so it is safe to call before handing untrusted text to a recursive parser.
bool jsonDepthWithin(std::string_view text, int maxDepth);

}  // namespace host
