// The cursor-name table.

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "webview/src/cursor.h"

namespace {

using webview::CursorKind;

// The names the host sends, in table order.
constexpr std::array<std::string_view, 36> kNames = {
    "none",
    "basic",
    "click",
    "forbidden",
    "wait",
    "progress",
    "contextMenu",
    "help",
    "text",
    "verticalText",
    "cell",
    "precise",
    "move",
    "grab",
    "grabbing",
    "noDrop",
    "alias",
    "copy",
    "disappearing",
    "allScroll",
    "resizeLeftRight",
    "resizeUpDown",
    "resizeUpLeftDownRight",
    "resizeUpRightDownLeft",
    "resizeUp",
    "resizeDown",
    "resizeLeft",
    "resizeRight",
    "resizeUpLeft",
    "resizeUpRight",
    "resizeDownLeft",
    "resizeDownRight",
    "resizeColumn",
    "resizeRow",
    "zoomIn",
    "zoomOut",
};

TEST(CursorByName, EveryTableNameGivesItsOwnKind) {
  static_assert(kNames.size() == webview::kCursorKindCount);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_EQ(webview::getCursorByName(kNames[i]), static_cast<CursorKind>(i));
    EXPECT_EQ(webview::cursorName(static_cast<CursorKind>(i)), kNames[i]);
  }
}

TEST(CursorByName, AnyOtherNameGivesBasic) {
  for (std::string_view name :
       {"Grab", "GRAB", "grab ", " grab", "", "pointer", "default", "zoom", "resizeupdown"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(webview::getCursorByName(name), CursorKind::basic);
  }
  EXPECT_EQ(webview::getCursorByName(std::string_view("grab\0", 5)), CursorKind::basic);
}

}  // namespace
