/*
 * Sends mouse input through the sink to a real X server and reads it back as events on a client
 * window. A Delivery catches the sink's answer, and the tests look at it right after the call, so
 * the sink has to answer before the call returns. Wheel and touch take another path, to a second
 * sink given when the first is opened. Each test has a display of its own, so pointer and buttons
 * start fresh.
 */
#include "host/display/xtest_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "display_test_support.h"
#include "host/process/guardian_reaper.h"

namespace {

using display_test::ClientWindow;
using display_test::startDisplay;

// Stands in for the DevTools sink: records what reaches it.
class RecordingSink : public host::InputSink {
 public:
  // The log belongs to the test and must outlive this sink; the test declares it first, so it is
  // destroyed last.
  explicit RecordingSink(std::vector<std::string>* log) : log_(log) {}
  void mouse(const host::MouseEvent&, host::InputDone done) override {
    log_->push_back("mouse");
    done(base::Result<void>::success());
  }
  void wheel(const host::WheelEvent& event, host::InputDone done) override {
    // std::to_string() writes six decimals, so a delta of 37.5 is logged as "wheel 37.500000".
    log_->push_back("wheel " + std::to_string(event.deltaY));
    done(base::Result<void>::success());
  }
  void touch(const host::TouchEvent& event, host::InputDone done) override {
    log_->push_back("touch " + std::to_string(event.points.size()));
    done(base::Result<void>::success());
  }

 private:
  std::vector<std::string>* log_;
};

// Keeps "called" apart from the error, because a missing error alone could also mean that no
// answer came. The callback holds a pointer to this object, which therefore has to stay in place
// until the answer is in.
struct Delivery {
  bool called = false;
  std::optional<base::Error> error;
  host::InputDone callback() {
    return [this](base::Result<void> delivered) {
      called = true;
      if (!delivered) error = delivered.error();
    };
  }
};

// ASSERT_TRUE can't be used in a function that returns a value, so a failed open is recorded here
// with its message and null is returned; the caller's own ASSERT_TRUE then ends the test.
std::unique_ptr<host::XTestInputSink> opened(
    base::Result<std::unique_ptr<host::XTestInputSink>> sink) {
  if (!sink) {
    ADD_FAILURE() << sink.error().message;
    return nullptr;
  }
  return std::move(*sink);
}

TEST(XTestInputSink, ClicksLandAtTheMappedPosition) {
  auto display = startDisplay(640, 480);
  ASSERT_TRUE(display);
  // The page's window sits at (30, 20) on the display.
  ClientWindow page(display->access(), 30, 20, 400, 300,
                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
  auto sink = opened(host::XTestInputSink::open(display->access(), nullptr));
  ASSERT_TRUE(sink);

  // The expected position is the logical one times the scale, rounded: 10.25 at scale 2 is 20.5
  // and becomes 21, while 319.5 at 1.25 is 399.375 and becomes 399, the last column of a window
  // 400 wide.
  struct Case {
    host::MouseButton button;
    unsigned int xButton;
    double scale;
    double x, y;  // logical, relative to the page
    int expectedX, expectedY;
  } cases[] = {
      {host::MouseButton::Left, Button1, 1.0, 10, 15, 10, 15},
      {host::MouseButton::Right, Button3, 2.0, 10.25, 20.5, 21, 41},  // rounded to the nearest
      {host::MouseButton::Middle, Button2, 1.5, 100, 0, 150, 0},
      {host::MouseButton::Left, Button1, 1.25, 319.5, 239.5, 399, 299},  // the far corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " at " << c.x << "," << c.y);
    // The mapping starts at the window's corner, and X reports positions relative to the window,
    // so the corner drops out again: the second case lands at (51, 61) on the display and arrives
    // as (21, 41).
    sink->setMapping({30, 20, c.scale});
    for (auto type : {host::MouseEvent::Type::Pressed, host::MouseEvent::Type::Released}) {
      host::MouseEvent event;
      event.type = type;
      event.x = c.x;
      event.y = c.y;
      event.button = c.button;
      event.clickCount = 1;
      Delivery delivery;
      sink->mouse(event, delivery.callback());
      ASSERT_TRUE(delivery.called);
      EXPECT_FALSE(delivery.error);
      const bool press = type == host::MouseEvent::Type::Pressed;
      const auto received = page.nextEvent(press ? ButtonPress : ButtonRelease);
      ASSERT_TRUE(received) << (press ? "no press" : "no release");
      EXPECT_EQ(received->xbutton.button, c.xButton);
      EXPECT_EQ(received->xbutton.x, c.expectedX);
      EXPECT_EQ(received->xbutton.y, c.expectedY);
    }
  }

  // A move without a button is just a move.
  sink->setMapping({30, 20, 1});
  host::MouseEvent move;
  move.x = 200;
  move.y = 100;
  Delivery moved;
  sink->mouse(move, moved.callback());
  EXPECT_FALSE(moved.error);
  std::optional<XEvent> motion;
  // Other motions may be queued ahead of this one, so they are passed over until the target turns
  // up. nextEvent() returns nullopt when its patience runs out, which ends the loop.
  do {
    motion = page.nextEvent(MotionNotify);
  } while (motion && (motion->xmotion.x != 200 || motion->xmotion.y != 100));
  EXPECT_TRUE(motion) << "the pointer never reached 200,100";
}

// The browser counts a press with the same server time as the press before as that press
// again, not as a second click; clicks a round trip apart must not share a time.
TEST(XTestInputSink, PressesInQuickSuccessionHaveTimesOfTheirOwn) {
  auto display = startDisplay(64, 64);
  ASSERT_TRUE(display);
  ClientWindow page(display->access(), 0, 0, 64, 64, ButtonPressMask);
  auto sink = opened(host::XTestInputSink::open(display->access(), nullptr));
  ASSERT_TRUE(sink);
  std::vector<Time> presses;
  // Reading each press back is the only pause between clicks, so they follow one another about as
  // fast as round trips allow.
  for (int click = 0; click < 20; ++click) {
    for (auto type : {host::MouseEvent::Type::Pressed, host::MouseEvent::Type::Released}) {
      host::MouseEvent event;
      event.type = type;
      event.x = 10;
      event.y = 10;
      event.button = host::MouseButton::Left;
      Delivery delivery;
      sink->mouse(event, delivery.callback());
      ASSERT_TRUE(delivery.called && !delivery.error);
    }
    const auto received = page.nextEvent(ButtonPress);
    ASSERT_TRUE(received);
    presses.push_back(received->xbutton.time);
  }
  // Server times are whole milliseconds, so two presses within the same one would be equal and
  // fail this strict comparison.
  for (std::size_t i = 1; i < presses.size(); ++i) {
    EXPECT_LT(presses[i - 1], presses[i]) << "press " << i;
  }
}

TEST(XTestInputSink, HandsWheelAndTouchOn) {
  auto display = startDisplay(64, 64);
  ASSERT_TRUE(display);
  std::vector<std::string> log;
  auto sink =
      opened(host::XTestInputSink::open(display->access(), std::make_unique<RecordingSink>(&log)));
  ASSERT_TRUE(sink);
  Delivery wheel, touch;
  sink->wheel({.x = 1, .y = 2, .deltaX = 0, .deltaY = 37.5, .modifiers = 0}, wheel.callback());
  // Two default points are enough, as the log records only how many there are.
  sink->touch({.type = host::TouchEvent::Type::Start, .points = {{}, {}}, .modifiers = 0},
              touch.callback());
  // Comparing the whole log also proves the order and that nothing was handed on twice.
  EXPECT_EQ(log, (std::vector<std::string>{"wheel 37.500000", "touch 2"}));
  EXPECT_TRUE(wheel.called && !wheel.error);
  EXPECT_TRUE(touch.called && !touch.error);

  // Without a sink to hand them to, they fail rather than vanish.
  auto alone = opened(host::XTestInputSink::open(display->access(), nullptr));
  ASSERT_TRUE(alone);
  Delivery dropped;
  // The callback must still be called, with an error, so that a caller waiting for the answer
  // isn't left hanging.
  alone->wheel({}, dropped.callback());
  EXPECT_TRUE(dropped.called && dropped.error);
}

TEST(XTestInputSink, ReportsADisplayThatEnded) {
  auto display = startDisplay(64, 64);
  ASSERT_TRUE(display);
  auto sink = opened(host::XTestInputSink::open(display->access(), nullptr));
  ASSERT_TRUE(sink);
  // The sink was given only the access data, not the display object, so it outlives the display
  // and has to notice the loss through its connection.
  display.reset();
  host::waitUntilReaped();  // the server ends a moment after its owner lets go
  for (int attempt = 0; attempt < 2; ++attempt) {  // the second finds the connection lost
    Delivery delivery;
    host::MouseEvent press;
    press.type = host::MouseEvent::Type::Pressed;
    press.button = host::MouseButton::Left;
    sink->mouse(press, delivery.callback());
    ASSERT_TRUE(delivery.called);
    ASSERT_TRUE(delivery.error);
    EXPECT_EQ(delivery.error->code, base::ErrorCode::kClosed);
  }
}

}  // namespace
