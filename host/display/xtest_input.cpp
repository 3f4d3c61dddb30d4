/*
 * Turns mouse events in logical coordinates into XTEST requests on a connection of its own, and
 * passes wheel and touch to another sink. mouse() holds one mutex while it maps the position,
 * spaces presses, sends the requests and waits for the server and, after a button event, for the
 * browser. The mapping and the engine window are set under the same mutex, so a change takes
 * effect between events, never within one.
 */
#include "host/display/xtest_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <thread>

#include "host/display/engine_ping.h"
#include "host/display/x_connection.h"

namespace host {

struct XTestInputSink::Connection {
  Display* display = nullptr;
  std::unique_ptr<xdisplay::EnginePing> engine;
  // The engine was built on this display, so it must go first. Members are destroyed only after
  // this body, which would be too late.
  ~Connection() {
    engine.reset();
    xdisplay::closeDisplay(display);
  }
};

namespace {

// 0 means no button; mouse() then sends the motion alone.
unsigned int xButton(MouseButton button) {
  switch (button) {
    case MouseButton::Left:
      return Button1;
    case MouseButton::Middle:
      return Button2;
    case MouseButton::Right:
      return Button3;
    default:  // X's headers define None as a macro: no case label for it here
      return 0;
  }
}

// Rounds to the nearest pixel before adding the origin: 10.5 at scale 1.25 is 13.125, so with
// origin 100 the result is 113.
int toPhysical(double logical, double scale, int origin) {
  return origin + static_cast<int>(std::lround(logical * scale));
}

}  // namespace

base::Result<std::unique_ptr<XTestInputSink>> XTestInputSink::open(
    const DisplayAccess& access, std::unique_ptr<InputSink> wheelAndTouch) {
  // The connection owns the display from the moment it is stored, so the early return for a
  // missing XTEST extension also closes it. If connecting fails, the pointer is still null, which
  // closeDisplay() ignores.
  auto connection = std::make_unique<Connection>();
  base::Result<Display*> display = xdisplay::openDisplay(access);
  if (!display) return display.error();
  connection->display = *display;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(connection->display, &eventBase, &errorBase, &major, &minor)) {
    return base::Error{base::ErrorCode::kSystem, "the X server has no XTEST extension"};
  }
  connection->engine = std::make_unique<xdisplay::EnginePing>(connection->display);
  return std::unique_ptr<XTestInputSink>(
      new XTestInputSink(std::move(connection), std::move(wheelAndTouch)));
}

XTestInputSink::XTestInputSink(std::unique_ptr<Connection> connection,
                               std::unique_ptr<InputSink> wheelAndTouch)
    : connection_(std::move(connection)), wheelAndTouch_(std::move(wheelAndTouch)) {}

XTestInputSink::~XTestInputSink() = default;

void XTestInputSink::setMapping(const PointerMapping& mapping) {
  std::lock_guard lock(mutex_);
  mapping_ = mapping;
}

void XTestInputSink::setEngineWindow(unsigned long window) {
  std::lock_guard lock(mutex_);
  connection_->engine->setWindow(window);
}

void XTestInputSink::mouse(const MouseEvent& event, InputDone done) {
  base::Result<void> delivered;
  {
    std::lock_guard lock(mutex_);
    Display* display = connection_->display;
    if (xdisplay::connectionLost(display)) {
      delivered = base::Error{base::ErrorCode::kClosed, "the display has ended"};
    } else {
      const int x = toPhysical(event.x, mapping_.scale, mapping_.originX);
      const int y = toPhysical(event.y, mapping_.scale, mapping_.originY);
      const unsigned int button = xButton(event.button);
      // True only for a press with a known button, so releases and moves are never delayed. A
      // press 0.5 ms after the one before sleeps about 1.5 ms.
      const bool press = button != 0 && event.type == MouseEvent::Type::Pressed;
      // The server's clock has moved on since it had the press before: see kPressSpacing.
      if (press) std::this_thread::sleep_until(lastPress_ + kPressSpacing);
      // -1: the screen the pointer is on; a private display has only one.
      XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
      // The motion goes first so that the button acts at the event's position. A move sends no
      // button request even if it names a button: the server still holds that button down, which
      // makes it a drag.
      if (button != 0 && event.type != MouseEvent::Type::Moved) {
        XTestFakeButtonEvent(display, button, press, CurrentTime);
      }
      // A round trip: the events are in the server's queue before `done` runs.
      const int error = xdisplay::takeError(display);
      // Taken after the round trip, not before sending, so the spacing counts from a moment when
      // the server surely had the press.
      if (press) lastPress_ = std::chrono::steady_clock::now();
      if (error != 0 || xdisplay::connectionLost(display)) {
        delivered = base::Error{xdisplay::connectionLost(display) ? base::ErrorCode::kClosed
                                                                  : base::ErrorCode::kRefused,
                                "the display refused the event"};
      } else if (button != 0 && event.type != MouseEvent::Type::Moved) {
        // A browser too slow to answer gets the keys that follow as it would without this.
        connection_->engine->sync();
      } else {
        connection_->engine->takeEvents();
      }
    }
  }
  // Runs after the mutex is released, so the callback may send another event to this sink without
  // deadlocking.
  if (done) done(std::move(delivered));
}

// The other sink may be null; the event is then refused through `done`, so the caller still gets
// an answer. The mutex is not taken here, as wheelAndTouch_ is not reassigned after construction.
void XTestInputSink::wheel(const WheelEvent& event, InputDone done) {
  if (!wheelAndTouch_) {
    if (done) done(base::Error{base::ErrorCode::kRefused, "no wheel input on this display"});
    return;
  }
  wheelAndTouch_->wheel(event, std::move(done));
}

void XTestInputSink::touch(const TouchEvent& event, InputDone done) {
  if (!wheelAndTouch_) {
    if (done) done(base::Error{base::ErrorCode::kRefused, "no touch input on this display"});
    return;
  }
  wheelAndTouch_->touch(event, std::move(done));
}

}  // namespace host
