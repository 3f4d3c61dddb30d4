#include "webview/src/cursor.h"

#include "protocol/cursor_names.h"

#include <algorithm>
#include <array>

namespace webview {

namespace {

// Indexed by CursorKind: the names the host sends, in the declaration order of the kinds.
using protocol::kCursorNames;
static_assert(kCursorNames.size() == kCursorKindCount);

static_assert(static_cast<std::size_t>(CursorKind::zoomOut) + 1 == kCursorKindCount,
              "every cursor kind needs its name");

}  // namespace

CursorKind getCursorByName(std::string_view name) {
  const auto found = std::find(kCursorNames.begin(), kCursorNames.end(), name);
  if (found == kCursorNames.end()) return CursorKind::basic;
  return static_cast<CursorKind>(found - kCursorNames.begin());
}

std::string_view cursorName(CursorKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kCursorNames.size() ? kCursorNames[index] : std::string_view();
}

}  // namespace webview
