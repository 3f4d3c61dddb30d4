/*
 * Measures bracket nesting in one pass, with a counter and two flags for string and escape state.
 */
#include "host/devtools/json_depth.h"

namespace host {

bool jsonDepthWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        // With maxDepth 2, "[[[" fails at the third bracket.
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        // Stray closers make the text invalid; never let them hide later openers.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace host
