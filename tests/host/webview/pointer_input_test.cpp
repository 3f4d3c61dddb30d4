/*
 * Checks how pointer input from the UI becomes browser input events. Arguments are parsed first,
 * and malformed ones throw ArgumentError; MouseState and TouchTracker then turn such values into
 * mouse, wheel and touch events. Both remember earlier calls, as does ClickCounter, so the order
 * of calls within a test matters. Some tests go on to toDevToolsParams to see the event as
 * DevTools parameters.
 */
#include "host/webview/pointer_input.h"

#include <gtest/gtest.h>

#include <limits>

#include "host/input/devtools_input_sink.h"
#include "host/webview/channel_arguments.h"
#include "protocol/webview_protocol.h"

namespace host {
namespace {

using messaging::List;
using messaging::Map;
using messaging::Value;

TEST(PointerArguments, AcceptsTheShapesTheUiSends) {
  const CursorPosition at = parseCursorPosition(Value(List{12.5, 7.0}));
  EXPECT_EQ(at.x, 12.5);
  EXPECT_EQ(at.y, 7.0);
  // Integers where doubles are expected, doubles with integral values where ints are.
  const PointerUpdate update = parsePointerUpdate(Value(List{3.0, 1, 1, 2, 10.0, 0.5}));
  // The list holds id, kind, x, y, size and pressure. An id of 3.0 is accepted because it is
  // integral, whereas the button 1.5 is refused in the next test.
  EXPECT_EQ(update.pointerId, 3);
  EXPECT_EQ(update.kind, protocol::kPointerDown);
  const ButtonChange change = parseButtonChange(Value(Map{{"button", 2}, {"isDown", true}}));
  EXPECT_EQ(change.button, MouseButton::Right);
  EXPECT_TRUE(change.isDown);
  const SurfaceSize size = parseSurfaceSize(Value(List{800.0, 600.0, 2.0}));
  EXPECT_EQ(size.scale, 2.0);
}

TEST(PointerArguments, RejectsMalformedArguments) {
  // Both are of type double, so a type check alone would let them through as coordinates.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_THROW(parseCursorPosition(Value()), ArgumentError);
  EXPECT_THROW(parseCursorPosition(Value(List{1.0})), ArgumentError);
  EXPECT_THROW(parseCursorPosition(Value(List{1.0, "2"})), ArgumentError);
  EXPECT_THROW(parseCursorPosition(Value(List{nan, 2.0})), ArgumentError);
  EXPECT_THROW(parseScrollDelta(Value(List{0.0, inf})), ArgumentError);
  EXPECT_THROW(parseButtonChange(Value(Map{{"button", 4}, {"isDown", true}})), ArgumentError);
  EXPECT_THROW(parseButtonChange(Value(Map{{"button", 1}})), ArgumentError);
  EXPECT_THROW(parseButtonChange(Value(Map{{"button", 1.5}, {"isDown", true}})), ArgumentError);
  EXPECT_THROW(parsePointerUpdate(Value(List{1, 2, 0.0, 0.0, 1.0, 1.0})), ArgumentError);  // kind 2
  EXPECT_THROW(parsePointerUpdate(Value(List{1, 1, 0.0, 0.0, 1.0})), ArgumentError);
  EXPECT_THROW(parseSurfaceSize(Value(List{0.0, 600.0, 1.0})), ArgumentError);
  EXPECT_THROW(parseSurfaceSize(Value(List{800.0, 600.0, 0.0})), ArgumentError);
  // The other end of the range: a width of one million is refused just as a width of zero is.
  EXPECT_THROW(parseSurfaceSize(Value(List{1e6, 600.0, 1.0})), ArgumentError);
}

TEST(ClickCounter, CountsQuickPressesInPlaceUpToThree) {
  ClickCounter clicks;
  EXPECT_EQ(clicks.press(MouseButton::Left, 10, 10, 1000), 1);
  EXPECT_EQ(clicks.release(MouseButton::Left), 1);
  // The distance from (10, 10) is the root of 4 + 9, about 3.6 px, and the gap is 400 ms.
  EXPECT_EQ(clicks.press(MouseButton::Left, 12, 13, 1400), 2);  // within 4 px and 500 ms
  EXPECT_EQ(clicks.release(MouseButton::Left), 2);
  // 800 ms after the first press but 400 ms after the second: the time limit runs from the latest
  // press.
  EXPECT_EQ(clicks.press(MouseButton::Left, 12, 13, 1800), 3);
  EXPECT_EQ(clicks.press(MouseButton::Left, 12, 13, 2100), 3);  // stays at 3
}

TEST(ClickCounter, StartsOverOnAnotherButtonPlaceOrTooLate) {
  ClickCounter clicks;
  clicks.press(MouseButton::Left, 10, 10, 1000);
  EXPECT_EQ(clicks.press(MouseButton::Right, 10, 10, 1100), 1);
  // Same button and place as the press at 1100, so only the time can reset the count.
  EXPECT_EQ(clicks.press(MouseButton::Right, 10, 10, 1601), 1);  // 501 ms later
  EXPECT_EQ(clicks.press(MouseButton::Right, 13, 13, 1700), 1);  // 4.2 px away
  // The difference is -200 ms, which must not pass as a quick press merely for being below 500.
  EXPECT_EQ(clicks.press(MouseButton::Right, 13, 13, 1500), 1);  // the clock went back
}

TEST(MouseState, ButtonsAreHeldAcrossMovesAndPressesHappenAtTheCursor) {
  MouseState mouse;
  mouse.moveTo({40, 50}, 0);
  // The button change carries no position; the press takes the one from the last moveTo.
  auto press = mouse.changeButton({MouseButton::Left, true}, 0, protocol::kModifierShift);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->type, MouseEvent::Type::Pressed);
  EXPECT_EQ(press->x, 40);
  EXPECT_EQ(press->y, 50);
  EXPECT_EQ(press->buttons, kButtonsLeft);
  EXPECT_EQ(press->clickCount, 1);
  EXPECT_EQ(press->modifiers, protocol::kModifierShift);

  mouse.changeButton({MouseButton::Middle, true}, 10, 0);
  const MouseEvent drag = mouse.moveTo({60, 70}, 0);
  EXPECT_EQ(drag.buttons, kButtonsLeft | kButtonsMiddle);
  EXPECT_EQ(drag.button, MouseButton::Left);  // the drag belongs to the left button

  auto release = mouse.changeButton({MouseButton::Left, false}, 20, 0);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->type, MouseEvent::Type::Released);
  EXPECT_EQ(release->x, 60);
  // The buttons of a press include the one just pressed, those of a release leave out the one just
  // released. Middle is still down.
  EXPECT_EQ(release->buttons, kButtonsMiddle);
  // No button, no event, even with isDown set.
  EXPECT_FALSE(mouse.changeButton({MouseButton::None, true}, 30, 0));
}

TEST(MouseState, ScrollingTurnsTheUiSignIntoTheWheelSign) {
  MouseState mouse;
  mouse.moveTo({5, 6}, 0);
  // Positive dy moves the content down: the page scrolls up, a negative wheel deltaY.
  const WheelEvent wheel = mouse.scroll({-3, 120}, 0);
  EXPECT_EQ(wheel.deltaX, 3);
  EXPECT_EQ(wheel.deltaY, -120);
  EXPECT_EQ(wheel.x, 5);
  EXPECT_EQ(wheel.y, 6);
  const auto params = toDevToolsParams(wheel);
  EXPECT_EQ(params["type"], "mouseWheel");
  EXPECT_EQ(params["deltaY"], -120.0);
}

// x serves as y too, as the tests look at x alone.
PointerUpdate touch(std::int64_t id, std::int64_t kind, double x, double size = 10,
                    double pressure = 0.5) {
  return {id, kind, x, x, size, pressure};
}

std::vector<std::int64_t> ids(const TouchEvent& event) {
  std::vector<std::int64_t> out;
  for (const auto& p : event.points) out.push_back(p.id);
  return out;
}

TEST(TouchTracker, SendsEveryActivePointAndOnlyTheLiftedOneOnEnd) {
  TouchTracker tracker;
  auto first = tracker.apply(touch(1, protocol::kPointerDown, 10), 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, TouchEvent::Type::Start);
  EXPECT_EQ(ids(*first), (std::vector<std::int64_t>{1}));

  auto second = tracker.apply(touch(2, protocol::kPointerDown, 20), 0);
  EXPECT_EQ(second->type, TouchEvent::Type::Start);
  EXPECT_EQ(ids(*second), (std::vector<std::int64_t>{1, 2}));

  auto move = tracker.apply(touch(1, protocol::kPointerUpdate, 15), 0);
  EXPECT_EQ(move->type, TouchEvent::Type::Move);
  EXPECT_EQ(ids(*move), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(move->points[0].x, 15);

  auto lift = tracker.apply(touch(2, protocol::kPointerUp, 25), 0);
  EXPECT_EQ(lift->type, TouchEvent::Type::End);
  // Lists what was lifted, not what remains: pointer 1 is still down and is counted below.
  EXPECT_EQ(ids(*lift), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(tracker.activeCount(), 1u);

  // Nothing the page could see: unknown pointers.
  EXPECT_FALSE(tracker.apply(touch(7, protocol::kPointerUpdate, 1), 0));
  EXPECT_FALSE(tracker.apply(touch(7, protocol::kPointerUp, 1), 0));

  auto cancel = tracker.apply(touch(1, protocol::kPointerCancel, 15), 0);
  EXPECT_EQ(cancel->type, TouchEvent::Type::Cancel);
  // A cancel event carries no points, and the tracker forgets the pointer, so a second cancel for
  // it yields nothing.
  EXPECT_TRUE(cancel->points.empty());
  EXPECT_EQ(tracker.activeCount(), 0u);
  EXPECT_FALSE(tracker.apply(touch(1, protocol::kPointerCancel, 15), 0));
}

TEST(TouchTracker, ClampsContactShape) {
  TouchTracker tracker;
  // The radius is half the size but at least 1: size 40 gives 20, while 1.5 gives 0.75 and is
  // raised to 1. The force is the pressure held between 0 and 1, so -1 becomes 0 and 7 becomes 1.
  const struct {
    double size, pressure, radius, force;
  } cases[] = {{10, 0.5, 5, 0.5}, {0, -1, 1, 0}, {1.5, 7, 1, 1}, {40, 1, 20, 1}};
  std::int64_t id = 1;
  for (const auto& c : cases) {
    auto event = tracker.apply(touch(id++, protocol::kPointerDown, 0, c.size, c.pressure), 0);
    ASSERT_TRUE(event);
    const auto params = toDevToolsParams(*event);
    // Each case uses a new id and no pointer is lifted, so the list grows and the newest point is
    // the last.
    const auto& point = params["touchPoints"].back();
    EXPECT_EQ(point["radiusX"], c.radius) << c.size;
    EXPECT_EQ(point["radiusY"], c.radius) << c.size;
    EXPECT_EQ(point["force"], c.force) << c.pressure;
  }
}

}  // namespace
}  // namespace host
