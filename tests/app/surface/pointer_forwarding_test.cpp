// The pointer handlers as one table: a sequence of events and the commands they send.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "webview/src/surface/pointer_forwarding.h"
#include "webview/src/surface/qt_pointer_events.h"

namespace {

using webview::PointerButton;
using webview::PointerButtons;
using webview::PointerCommand;
using webview::PointerDeviceKind;
using webview::PointerEvent;
using webview::SetCursorPos;
using webview::SetPointerButton;
using webview::SetPointerUpdate;
using webview::SetScrollDelta;
using Kind = webview::WebviewPointerEventKind;

enum class Handler { down, move, up, cancel, hover, panZoom, scroll };

struct Step {
  Handler handler;
  PointerEvent event;  // panZoom and scroll take x and y as their delta
};

PointerEvent mouse(double x, double y, int buttons = 0, std::int64_t pointer = 1) {
  return {PointerDeviceKind::mouse, pointer, x, y, buttons, 0, 0};
}
PointerEvent of(PointerDeviceKind kind, int buttons) { return {kind, 1, 5, 6, buttons, 0, 0}; }
PointerEvent touch(std::int64_t pointer, double x, double y, double size = 4,
                   double pressure = 0.5) {
  return {PointerDeviceKind::touch, pointer, x, y, 0, size, pressure};
}
PointerEvent delta(double dx, double dy) {
  return {PointerDeviceKind::unknown, 0, dx, dy, 0, 0, 0};
}

Step down(PointerEvent e) { return {Handler::down, e}; }
Step move(PointerEvent e) { return {Handler::move, e}; }
Step up(PointerEvent e) { return {Handler::up, e}; }
Step cancel(PointerEvent e) { return {Handler::cancel, e}; }
Step hover(PointerEvent e) { return {Handler::hover, e}; }
Step pan(double dx, double dy) { return {Handler::panZoom, delta(dx, dy)}; }
Step wheel(double dx, double dy) { return {Handler::scroll, delta(dx, dy)}; }

SetPointerButton pressed(PointerButton button) { return {button, true}; }
SetPointerButton released(PointerButton button) { return {button, false}; }
SetPointerUpdate touchAt(Kind kind, std::int64_t pointer, double x, double y, double size = 4,
                         double pressure = 0.5) {
  return {kind, pointer, x, y, size, pressure};
}

struct Case {
  std::string name;
  std::vector<Step> steps;
  std::vector<PointerCommand> expected;
  std::size_t buttonsLeft = 0;  // entries in the pointer map at the end
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"left click",
       {down(mouse(1, 2, 1)), up(mouse(1, 2, 0))},
       {pressed(PointerButton::primary), released(PointerButton::primary)}},
      {"right click",
       {down(mouse(1, 2, 2)), up(mouse(1, 2, 0))},
       {pressed(PointerButton::secondary), released(PointerButton::secondary)}},
      {"middle click",
       {down(mouse(1, 2, 4)), up(mouse(1, 2, 0))},
       {pressed(PointerButton::tertiary), released(PointerButton::tertiary)}},
      {"buttons 0",
       {down(mouse(1, 2, 0)), up(mouse(1, 2, 0))},
       {pressed(PointerButton::none), released(PointerButton::none)}},
      {"buttons 3",
       {down(mouse(1, 2, 3)), up(mouse(1, 2, 0))},
       {pressed(PointerButton::none), released(PointerButton::none)}},
      {"buttons 8",
       {down(mouse(1, 2, 8)), up(mouse(1, 2, 0))},
       {pressed(PointerButton::none), released(PointerButton::none)}},
      {"buttons 16",
       {down(mouse(1, 2, 16)), up(mouse(1, 2, 0))},
       {pressed(PointerButton::none), released(PointerButton::none)}},
      {"up without down", {up(mouse(1, 2, 0))}, {}},
      {"cancel without down", {cancel(mouse(1, 2, 0))}, {}},
      {"up of another pointer",
       {down(mouse(1, 2, 1, 1)), up(mouse(1, 2, 0, 2))},
       {pressed(PointerButton::primary)},
       1},
      {"release names the button of the down",
       {down(mouse(1, 2, 2)), up(mouse(1, 2, 1))},
       {pressed(PointerButton::secondary), released(PointerButton::secondary)}},
      {"a second down replaces the entry",
       {down(mouse(1, 2, 1)), down(mouse(1, 2, 2)), up(mouse(1, 2, 0)), up(mouse(1, 2, 0))},
       {pressed(PointerButton::primary), pressed(PointerButton::secondary),
        released(PointerButton::secondary)}},
      {"mouse drag",
       {down(mouse(1, 2, 1)), move(mouse(3, 4, 1)), move(mouse(5.5, 6.25, 1)), up(mouse(5, 6))},
       {pressed(PointerButton::primary), SetCursorPos{3, 4}, SetCursorPos{5.5, 6.25},
        released(PointerButton::primary)}},
      {"mouse cancel after down",
       {down(mouse(1, 2, 4)), cancel(mouse(1, 2, 0))},
       {pressed(PointerButton::tertiary), released(PointerButton::tertiary)}},
      {"stylus takes the mouse path",
       {down(of(PointerDeviceKind::stylus, 1)), up(of(PointerDeviceKind::stylus, 0)),
        down(of(PointerDeviceKind::invertedStylus, 2)),
        cancel(of(PointerDeviceKind::invertedStylus, 0)), down(of(PointerDeviceKind::trackpad, 1)),
        up(of(PointerDeviceKind::trackpad, 0)), down(of(PointerDeviceKind::unknown, 4)),
        up(of(PointerDeviceKind::unknown, 0))},
       {pressed(PointerButton::primary), released(PointerButton::primary),
        pressed(PointerButton::secondary), released(PointerButton::secondary),
        pressed(PointerButton::primary), released(PointerButton::primary),
        pressed(PointerButton::tertiary), released(PointerButton::tertiary)}},
      {"touch tap",
       {down(touch(3, 10, 20, 8, 0.25)), up(touch(3, 11, 21, 6, 0))},
       {touchAt(Kind::down, 3, 10, 20, 8, 0.25), touchAt(Kind::up, 3, 11, 21, 6, 0)}},
      {"touch drag",
       {down(touch(3, 10, 20)), move(touch(3, 12, 22)), move(touch(3, 14, 24)),
        up(touch(3, 14, 24))},
       {touchAt(Kind::down, 3, 10, 20), touchAt(Kind::update, 3, 12, 22),
        touchAt(Kind::update, 3, 14, 24), touchAt(Kind::up, 3, 14, 24)}},
      {"two fingers",
       {down(touch(1, 1, 1)), down(touch(2, 9, 9)), up(touch(1, 1, 1))},
       {touchAt(Kind::down, 1, 1, 1), touchAt(Kind::down, 2, 9, 9), touchAt(Kind::up, 1, 1, 1)}},
      {"touch cancel ends the contact in the page",
       {down(touch(3, 10, 20)), move(touch(3, 12, 22)), cancel(touch(3, 12, 22))},
       {touchAt(Kind::down, 3, 10, 20), touchAt(Kind::update, 3, 12, 22),
        touchAt(Kind::cancel, 3, 12, 22)}},
      {"hover before any contact", {hover(mouse(7, 8))}, {SetCursorPos{7, 8}}},
      {"hover after touch is silent until another kind makes contact",
       {down(touch(3, 1, 1)), up(touch(3, 1, 1)), hover(mouse(7, 8)), hover(mouse(9, 9)),
        move(mouse(4, 4, 1)), hover(mouse(5, 5))},
       {touchAt(Kind::down, 3, 1, 1), touchAt(Kind::up, 3, 1, 1), SetCursorPos{4, 4},
        SetCursorPos{5, 5}}},
      {"hover after a touch cancel is silent",
       {down(touch(3, 1, 1)), cancel(touch(3, 1, 1)), hover(mouse(7, 8))},
       {touchAt(Kind::down, 3, 1, 1), touchAt(Kind::cancel, 3, 1, 1)}},
      {"hover, pan and wheel keep the last kind",
       {down(touch(3, 1, 1)), up(touch(3, 1, 1)), pan(1, 1), wheel(0, 1), hover(mouse(7, 8))},
       {touchAt(Kind::down, 3, 1, 1), touchAt(Kind::up, 3, 1, 1), SetScrollDelta{1, 1},
        SetScrollDelta{-0.0, -1}}},
      {"wheel", {wheel(0, 120)}, {SetScrollDelta{-0.0, -120.0}}},
      {"wheel sideways", {wheel(-30, 0)}, {SetScrollDelta{30, -0.0}}},
      {"pan", {pan(3, -7)}, {SetScrollDelta{3.0, -7.0}}},
  };
  return table;
}

std::string describe(const PointerCommand& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        auto number = [](double v) {
          return (std::signbit(v) ? "-" : "") + std::to_string(std::abs(v));
        };
        if constexpr (std::is_same_v<T, SetCursorPos>) {
          return "setCursorPos " + number(c.x) + "," + number(c.y);
        } else if constexpr (std::is_same_v<T, SetPointerUpdate>) {
          return "setPointerUpdate " + std::to_string(c.pointer) + " kind " +
                 std::to_string(webview::position(c.kind)) + " " + number(c.x) + "," + number(c.y) +
                 " size " + number(c.size) + " pressure " + number(c.pressure);
        } else if constexpr (std::is_same_v<T, SetPointerButton>) {
          return "setPointerButton " + std::to_string(webview::position(c.button)) +
                 (c.isDown ? " down" : " up");
        } else {
          return "setScrollDelta " + number(c.dx) + "," + number(c.dy);
        }
      },
      command);
}

// Equality that tells -0.0 from 0.0, as the host does.
bool same(const PointerCommand& a, const PointerCommand& b) {
  if (!(a == b)) return false;
  if (const auto* scroll = std::get_if<SetScrollDelta>(&a)) {
    const auto& other = std::get<SetScrollDelta>(b);
    return std::signbit(scroll->dx) == std::signbit(other.dx) &&
           std::signbit(scroll->dy) == std::signbit(other.dy);
  }
  return true;
}

class PointerTable : public ::testing::TestWithParam<Case> {};

TEST_P(PointerTable, SendsTheCommandsOfTheTable) {
  const Case& c = GetParam();
  PointerButtons pointerButtons;
  PointerDeviceKind lastPointerKind = PointerDeviceKind::unknown;
  std::vector<PointerCommand> sent;
  for (const Step& step : c.steps) {
    std::optional<PointerCommand> command;
    switch (step.handler) {
      case Handler::down:
        command = webview::onPointerDown(step.event, pointerButtons, lastPointerKind);
        break;
      case Handler::move:
        command = webview::onPointerMove(step.event, lastPointerKind);
        break;
      case Handler::up:
        command = webview::onPointerUp(step.event, pointerButtons, lastPointerKind);
        break;
      case Handler::cancel:
        command = webview::onPointerCancel(step.event, pointerButtons, lastPointerKind);
        break;
      case Handler::hover:
        command = webview::onPointerHover(step.event, lastPointerKind);
        break;
      case Handler::panZoom:
        command = webview::onPanZoomUpdate(step.event.x, step.event.y);
        break;
      case Handler::scroll:
        command = webview::onScrollSignal(step.event.x, step.event.y);
        break;
    }
    if (command) sent.push_back(*command);
    if (step.event.kind == PointerDeviceKind::touch) {
      EXPECT_TRUE(pointerButtons.empty()) << "touch pointers never have an entry";
    }
  }
  std::vector<std::string> expectedText, sentText;
  for (const auto& command : c.expected) expectedText.push_back(describe(command));
  for (const auto& command : sent) sentText.push_back(describe(command));
  EXPECT_EQ(sentText, expectedText);
  ASSERT_EQ(sent.size(), c.expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_TRUE(same(sent[i], c.expected[i])) << describe(c.expected[i]);
  }
  EXPECT_EQ(pointerButtons.size(), c.buttonsLeft);
}

INSTANTIATE_TEST_SUITE_P(Events, PointerTable, ::testing::ValuesIn(cases()), [](const auto& info) {
  std::string name;
  for (char ch : info.param.name) {
    if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
  }
  return name;
});

// Qt's events in the handlers' terms.
TEST(QtPointerEvents, PhasesFollowTheContactNotEachButton) {
  using webview::PointerPhase;
  struct Row {
    QEvent::Type type;
    Qt::MouseButtons buttons;
    Qt::MouseButton button;
    PointerPhase phase;
  };
  const Row rows[] = {
      {QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, PointerPhase::down},
      {QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, PointerPhase::down},
      {QEvent::MouseButtonPress, Qt::LeftButton | Qt::RightButton, Qt::RightButton,
       PointerPhase::move},
      {QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton, PointerPhase::move},
      {QEvent::MouseButtonRelease, Qt::NoButton, Qt::LeftButton, PointerPhase::up},
      {QEvent::MouseMove, Qt::LeftButton, Qt::NoButton, PointerPhase::move},
      {QEvent::MouseMove, Qt::NoButton, Qt::NoButton, PointerPhase::hover},
      {QEvent::TabletPress, Qt::LeftButton, Qt::LeftButton, PointerPhase::down},
      {QEvent::TabletMove, Qt::NoButton, Qt::NoButton, PointerPhase::hover},
      {QEvent::TabletRelease, Qt::NoButton, Qt::LeftButton, PointerPhase::up},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(webview::pointerPhaseFor(row.type, row.buttons, row.button), row.phase)
        << "event " << row.type << " buttons " << row.buttons.toInt();
  }
}

TEST(QtPointerEvents, WheelNotchesScrollAndTouchpadsPan) {
  using Motion = webview::WheelMotion::Kind;
  struct Row {
    QPoint angle;
    QPoint pixels;
    Qt::ScrollPhase phase;
    bool touchpad;
    Motion kind;
    double dx, dy;
  };
  const double notch = webview::kWheelPixelsPerNotch;
  const Row rows[] = {
      // A notch away from the user: Qt +120, the toolkit's scroll delta negative.
      {{0, 120}, {}, Qt::NoScrollPhase, false, Motion::scroll, 0, -notch},
      {{0, -240}, {}, Qt::NoScrollPhase, false, Motion::scroll, 0, 2 * notch},
      {{120, 0}, {}, Qt::NoScrollPhase, false, Motion::scroll, -notch, 0},
      {{0, 15}, {}, Qt::NoScrollPhase, false, Motion::scroll, 0, -notch / 8},
      // A wheel that also reports pixels but no phase is still a wheel.
      {{0, 120}, {0, 40}, Qt::NoScrollPhase, false, Motion::scroll, 0, -notch},
      // Pans keep Qt's sign: the content's movement.
      {{0, 90}, {3, -7}, Qt::ScrollUpdate, false, Motion::pan, 3, -7},
      {{0, 90}, {3, -7}, Qt::ScrollMomentum, false, Motion::pan, 3, -7},
      {{0, 120}, {}, Qt::NoScrollPhase, true, Motion::pan, 0, notch},
      {{}, {}, Qt::ScrollBegin, true, Motion::none, 0, 0},
      {{}, {}, Qt::ScrollEnd, false, Motion::none, 0, 0},
      {{}, {}, Qt::NoScrollPhase, false, Motion::none, 0, 0},
  };
  for (const Row& row : rows) {
    const auto motion = webview::wheelMotionFor(row.angle, row.pixels, row.phase, row.touchpad);
    EXPECT_EQ(motion.kind, row.kind) << row.angle.y() << " " << row.pixels.y();
    EXPECT_DOUBLE_EQ(motion.dx, row.dx);
    EXPECT_DOUBLE_EQ(motion.dy, row.dy);
  }
}

}  // namespace
