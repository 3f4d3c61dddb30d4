#pragma once

// Pointer input from the UI side turned into page input: argument parsing, the pointer state
// the UI does not send (cursor position, held buttons, click counting, active touch points) and
// Pure: time comes in as an argument.

#include <cstdint>
#include <optional>
#include <vector>

#include "host/frames/page_zoom.h"
#include "host/input/input_sink.h"
#include "messaging/value.h"

namespace host {

struct CursorPosition {
  double x = 0;
  double y = 0;
};
struct ButtonChange {
  MouseButton button = MouseButton::None;
  bool isDown = false;
};
struct PointerUpdate {
  std::int64_t pointerId = 0;
  std::int64_t kind = 0;  // protocol::kPointer*
  double x = 0;
  double y = 0;
  double size = 0;
  double pressure = 0;
};
// The UI's scroll: positive dy moves the content down (a wheel turned away from the user).
struct ScrollDelta {
  double dx = 0;
  double dy = 0;
};
struct SurfaceSize {
  double width = 0;
  double height = 0;
  double scale = 1;
};

// Each throws ArgumentError on arguments of the wrong shape or out of range.
CursorPosition parseCursorPosition(const messaging::Value& arguments);
ButtonChange parseButtonChange(const messaging::Value& arguments);
PointerUpdate parsePointerUpdate(const messaging::Value& arguments);
ScrollDelta parseScrollDelta(const messaging::Value& arguments);
SurfaceSize parseSurfaceSize(const messaging::Value& arguments);

// What the UI sends in logical pixels of the surface, in CSS pixels of the page under a zoom.
CursorPosition toPage(CursorPosition position, PageZoom zoom);
PointerUpdate toPage(PointerUpdate update, PageZoom zoom);
ScrollDelta toPage(ScrollDelta delta, PageZoom zoom);

// Presses of the same button close together in time and place count up (double click selects
// a word, triple click a line); the count stays at 3 after that.
class ClickCounter {
 public:
  static constexpr std::int64_t kIntervalMs = 500;
  static constexpr double kSlopPx = 4;
  static constexpr int kMaxCount = 3;

  int press(MouseButton button, double x, double y, std::int64_t timeMs);
  // The count of the press this release ends.
  int release(MouseButton button) const;

 private:
  MouseButton lastButton_ = MouseButton::None;
  double lastX_ = 0;
  double lastY_ = 0;
  std::int64_t lastTimeMs_ = 0;
  int count_ = 0;
};

// The mouse as the page sees it: the UI sends positions and button changes separately.
class MouseState {
 public:
  MouseEvent moveTo(CursorPosition position, int modifiers);
  // nullopt for MouseButton::None: there is nothing to press.
  std::optional<MouseEvent> changeButton(ButtonChange change, std::int64_t timeMs, int modifiers);
  WheelEvent scroll(ScrollDelta delta, int modifiers) const;

  CursorPosition position() const { return position_; }
  int buttons() const { return buttons_; }

 private:
  CursorPosition position_;
  int buttons_ = 0;
  ClickCounter clicks_;
};

// The set of touch points in contact. nullopt when the update changes nothing the page can see
// (an update or lift of an unknown pointer, a cancel with nothing in contact).
class TouchTracker {
 public:
  std::optional<TouchEvent> apply(const PointerUpdate& update, int modifiers);
  std::size_t activeCount() const { return points_.size(); }

 private:
  std::vector<TouchPoint> points_;
};

}  // namespace host
