#pragma once

// The mouse cursor kinds that the host can ask for, by name.

#include <array>
#include <string_view>

namespace webview {

enum class CursorKind {
  none,
  basic,
  click,
  forbidden,
  wait,
  progress,
  contextMenu,
  help,
  text,
  verticalText,
  cell,
  precise,
  move,
  grab,
  grabbing,
  noDrop,
  alias,
  copy,
  disappearing,
  allScroll,
  resizeLeftRight,
  resizeUpDown,
  resizeUpLeftDownRight,
  resizeUpRightDownLeft,
  resizeUp,
  resizeDown,
  resizeLeft,
  resizeRight,
  resizeUpLeft,
  resizeUpRight,
  resizeDownLeft,
  resizeDownRight,
  resizeColumn,
  resizeRow,
  zoomIn,
  zoomOut,
};
inline constexpr std::size_t kCursorKindCount = 36;

// The kind with exactly this name (case-sensitive); "basic" for any other name.
CursorKind getCursorByName(std::string_view name);
// The name of a kind, as in the table.
std::string_view cursorName(CursorKind kind);

}  // namespace webview
