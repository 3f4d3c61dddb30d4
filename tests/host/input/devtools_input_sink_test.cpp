/*
 * Checks the DevTools parameters made from a mouse event, for a right-button press with click
 * count 2 and for a move.
 */
#include "host/input/devtools_input_sink.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(PointerDevToolsParams, MouseEventsCarryButtonsAndClickCount) {
  MouseEvent press{MouseEvent::Type::Pressed, 1, 2, MouseButton::Right, kButtonsRight, 2, 0};
  const auto params = toDevToolsParams(press);
  EXPECT_EQ(params["type"], "mousePressed");
  EXPECT_EQ(params["button"], "right");
  EXPECT_EQ(params["buttons"], kButtonsRight);
  EXPECT_EQ(params["clickCount"], 2);
  // With a zero click count the key must be absent, not present as 0.
  MouseEvent move{MouseEvent::Type::Moved, 1, 2, MouseButton::None, 0, 0, 0};
  EXPECT_FALSE(toDevToolsParams(move).contains("clickCount"));
  EXPECT_EQ(toDevToolsParams(move)["button"], "none");
}

}  // namespace
}  // namespace host
