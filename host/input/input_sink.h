#pragma once

// Where pointer input goes. The DevTools sink dispatches it into the page; a frame source that
// shows the page through a display server routes it through that display instead, so the
// host's pointer logic only ever talks to this interface.

#include <cstdint>
#include <functional>
#include <vector>

#include "base/result.h"

namespace host {

enum class MouseButton { None, Left, Right, Middle };

// Bits of MouseEvent::buttons, as DOM MouseEvent.buttons has them.
inline constexpr int kButtonsLeft = 1;
inline constexpr int kButtonsRight = 2;
inline constexpr int kButtonsMiddle = 4;

// Coordinates are logical pixels relative to the page's viewport; modifiers use the bits of
// protocol::kModifier*.
struct MouseEvent {
  enum class Type { Moved, Pressed, Released };
  Type type = Type::Moved;
  double x = 0;
  double y = 0;
  MouseButton button = MouseButton::None;
  int buttons = 0;     // buttons held after this event
  int clickCount = 0;  // presses and releases only
  int modifiers = 0;
};

// Deltas in logical pixels with the DOM's sign: positive deltaY scrolls towards the end.
struct WheelEvent {
  double x = 0;
  double y = 0;
  double deltaX = 0;
  double deltaY = 0;
  int modifiers = 0;
};

struct TouchPoint {
  std::int64_t id = 0;
  double x = 0;
  double y = 0;
  double radius = 1;
  double force = 0;  // 0..1
};

// Start and Move carry every active point; End carries the points lifted; Cancel none (all
// points are cancelled).
struct TouchEvent {
  enum class Type { Start, Move, End, Cancel };
  Type type = Type::Start;
  std::vector<TouchPoint> points;
  int modifiers = 0;
};

// Runs once the event has been delivered, or with the error that kept it from being delivered
// (kClosed when the browser or the display is gone). Result<void> is base::Status, spelled out
// because Xlib's Status macro may be in sight.
using InputDone = std::function<void(base::Result<void> delivered)>;

class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual void mouse(const MouseEvent& event, InputDone done) = 0;
  virtual void wheel(const WheelEvent& event, InputDone done) = 0;
  virtual void touch(const TouchEvent& event, InputDone done) = 0;
};

}  // namespace host
