#pragma once

// Pointer input as controller commands. The seven handlers are pure: each takes one
// toolkit-neutral pointer event plus the surface's bookkeeping and returns the one command to
// send, if any. Touch contacts become pointer updates; every other device kind becomes cursor
// positions plus the press and release of the button recorded at the down.

#include <cstdint>
#include <map>
#include <optional>
#include <variant>

#include "webview/src/enums.h"

namespace webview {

// Only touch is told apart; every other kind takes the mouse path.
enum class PointerDeviceKind { unknown, mouse, touch, stylus, invertedStylus, trackpad };

struct PointerEvent {
  PointerDeviceKind kind = PointerDeviceKind::unknown;
  std::int64_t pointer = 0;
  double x = 0;  // logical pixels from the surface's top-left corner
  double y = 0;
  int buttons = 0;  // 1 primary, 2 secondary, 4 middle, 8 back, 16 forward
  double size = 0;
  double pressure = 0;
};

// The button recorded for each pointer in contact, by pointer identifier.
using PointerButtons = std::map<std::int64_t, PointerButton>;

struct SetCursorPos {
  double x = 0;
  double y = 0;
  friend bool operator==(const SetCursorPos&, const SetCursorPos&) = default;
};
struct SetPointerUpdate {
  WebviewPointerEventKind kind = WebviewPointerEventKind::update;
  std::int64_t pointer = 0;
  double x = 0;
  double y = 0;
  double size = 0;
  double pressure = 0;
  friend bool operator==(const SetPointerUpdate&, const SetPointerUpdate&) = default;
};
struct SetPointerButton {
  PointerButton button = PointerButton::none;
  bool isDown = false;
  friend bool operator==(const SetPointerButton&, const SetPointerButton&) = default;
};
struct SetScrollDelta {
  double dx = 0;
  double dy = 0;
  friend bool operator==(const SetScrollDelta&, const SetScrollDelta&) = default;
};
using PointerCommand =
    std::variant<SetCursorPos, SetPointerUpdate, SetPointerButton, SetScrollDelta>;

// The buttons set compared as a whole: exactly 1, 2 or 4 name a button, anything else none.
PointerButton pointerButtonFor(int buttons);

// Contact handlers: they record the event's device kind in lastPointerKind first.
std::optional<PointerCommand> onPointerDown(const PointerEvent& event,
                                            PointerButtons& pointerButtons,
                                            PointerDeviceKind& lastPointerKind);
std::optional<PointerCommand> onPointerMove(const PointerEvent& event,
                                            PointerDeviceKind& lastPointerKind);
std::optional<PointerCommand> onPointerUp(const PointerEvent& event, PointerButtons& pointerButtons,
                                          PointerDeviceKind& lastPointerKind);
// A touch contact the toolkit abandoned is ended in the page with our own cancel phase, so the
// page never keeps a contact that ended and a cancelled contact never clicks.
std::optional<PointerCommand> onPointerCancel(const PointerEvent& event,
                                              PointerButtons& pointerButtons,
                                              PointerDeviceKind& lastPointerKind);

// Silent while the last contact came from touch: the hover that follows a touch is synthetic.
std::optional<PointerCommand> onPointerHover(const PointerEvent& event,
                                             PointerDeviceKind lastPointerKind);
// Trackpad panning: the pan movement since the previous update, signs unchanged.
std::optional<PointerCommand> onPanZoomUpdate(double panDx, double panDy);
// A wheel scroll, in the toolkit's convention (a notch away from the user is negative y):
// the host wants it negated.
std::optional<PointerCommand> onScrollSignal(double scrollDx, double scrollDy);

}  // namespace webview
