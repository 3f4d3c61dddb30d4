/*
 * Checks the UI's pointer messages and turns them into the mouse, wheel and touch events a page
 * gets. The parse functions make plain structs or throw ArgumentError, the toPage functions scale
 * them for the zoom, and MouseState and TouchTracker combine them with what earlier messages left
 * behind. Those two keep coordinates in the units they are given, so one instance needs the same
 * units throughout. A button change or scroll carries no position and takes that of the last
 * moveTo, which therefore has to come first.
 */
#include "host/webview/pointer_input.h"

#include <algorithm>
#include <cmath>

#include "host/webview/channel_arguments.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::Value;

namespace {

// Far beyond any screen; keeps the browser from allocating absurd surfaces.
constexpr double kMaxSurfaceSide = 16384;
constexpr double kMaxScale = 8;

// None maps to 0, which leaves a button mask unchanged whether it is set or cleared.
int buttonBit(MouseButton button) {
  switch (button) {
    case MouseButton::Left:
      return kButtonsLeft;
    case MouseButton::Right:
      return kButtonsRight;
    case MouseButton::Middle:
      return kButtonsMiddle;
    case MouseButton::None:
      break;
  }
  return 0;
}

// The button a move reports while buttons are held: the one a drag belongs to.
MouseButton heldButton(int buttons) {
  // The order decides when several buttons are held: with left and middle down, a move reports
  // left.
  if (buttons & kButtonsLeft) return MouseButton::Left;
  if (buttons & kButtonsRight) return MouseButton::Right;
  if (buttons & kButtonsMiddle) return MouseButton::Middle;
  return MouseButton::None;
}

}  // namespace

CursorPosition parseCursorPosition(const Value& arguments) {
  const auto& list = listOf(arguments, 2, "setCursorPos");
  return {finiteNumber(list[0], "x"), finiteNumber(list[1], "y")};
}

ButtonChange parseButtonChange(const Value& arguments) {
  const auto& map = mapOf(arguments, "setPointerButton");
  const std::int64_t button = integer(field(map, "button"), "\"button\"");
  // The check comes before the cast below, which takes the number as the enum's value;
  // MouseButton's values therefore have to agree with the numbers the UI sends.
  if (button < 0 || button > 3) {
    throw ArgumentError("\"button\" must be 0 (none), 1, 2 or 3, got " + std::to_string(button));
  }
  return {static_cast<MouseButton>(button), boolField(map, "isDown")};
}

PointerUpdate parsePointerUpdate(const Value& arguments) {
  const auto& list = listOf(arguments, 6, "setPointerUpdate");
  PointerUpdate update;
  update.pointerId = integer(list[0], "pointer id");
  update.kind = integer(list[1], "pointer kind");
  // The kinds are not a contiguous range, so each is compared by itself; 2 and 3 are refused.
  if (update.kind != protocol::kPointerDown && update.kind != protocol::kPointerUp &&
      update.kind != protocol::kPointerUpdate && update.kind != protocol::kPointerCancel) {
    throw ArgumentError("pointer kind must be 1 (down), 4 (up), 5 (update) or 6 (cancel), got " +
                        std::to_string(update.kind));
  }
  update.x = finiteNumber(list[2], "x");
  update.y = finiteNumber(list[3], "y");
  update.size = finiteNumber(list[4], "size");
  update.pressure = finiteNumber(list[5], "pressure");
  return update;
}

ScrollDelta parseScrollDelta(const Value& arguments) {
  const auto& list = listOf(arguments, 2, "setScrollDelta");
  return {finiteNumber(list[0], "dx"), finiteNumber(list[1], "dy")};
}

SurfaceSize parseSurfaceSize(const Value& arguments) {
  const auto& list = listOf(arguments, 3, "setSize");
  SurfaceSize size{finiteNumber(list[0], "width"), finiteNumber(list[1], "height"),
                   finiteNumber(list[2], "scale")};
  // Zero is refused and exactly 16384 is accepted, for either side.
  if (size.width <= 0 || size.height <= 0 || size.width > kMaxSurfaceSide ||
      size.height > kMaxSurfaceSide) {
    throw ArgumentError("setSize needs a width and height between 0 and 16384 logical pixels");
  }
  if (size.scale <= 0 || size.scale > kMaxScale) {
    throw ArgumentError("setSize needs a scale above 0 and at most 8");
  }
  return size;
}

CursorPosition toPage(CursorPosition position, PageZoom zoom) {
  return {zoom.toCss(position.x), zoom.toCss(position.y)};
}

// The contact size is a length and scales with the position; id, kind and pressure stay as they
// are.
PointerUpdate toPage(PointerUpdate update, PageZoom zoom) {
  update.x = zoom.toCss(update.x);
  update.y = zoom.toCss(update.y);
  update.size = zoom.toCss(update.size);
  return update;
}

// The content follows the fingers on a touchpad: the same distance on the surface.
ScrollDelta toPage(ScrollDelta delta, PageZoom zoom) {
  return {zoom.toCss(delta.dx), zoom.toCss(delta.dy)};
}

// Time and distance are measured from the previous press, not from the first of the series: left
// presses at 0, 400 and 800 ms on one spot give 1, 2 and 3, though the last is 800 ms after the
// first. A press 3 px right and 2 px down (about 3.6 px) still counts, one 3 px each way (about
// 4.2 px) starts again at 1. So does a time earlier than the last one.
int ClickCounter::press(MouseButton button, double x, double y, std::int64_t timeMs) {
  const bool continues = count_ > 0 && button == lastButton_ &&
                         timeMs - lastTimeMs_ <= kIntervalMs && timeMs >= lastTimeMs_ &&
                         std::hypot(x - lastX_, y - lastY_) <= kSlopPx;
  count_ = continues ? std::min(count_ + 1, kMaxCount) : 1;
  // Stored even when the series starts over, since this press may be the first of the next one.
  lastButton_ = button;
  lastX_ = x;
  lastY_ = y;
  lastTimeMs_ = timeMs;
  return count_;
}

// A release of another button than the last one pressed counts 1: after a left double click held
// down and a right press, letting go of left gives 1, not 2.
int ClickCounter::release(MouseButton button) const {
  return button == lastButton_ && count_ > 0 ? count_ : 1;
}

MouseEvent MouseState::moveTo(CursorPosition position, int modifiers) {
  // Kept for changeButton and scroll, which place their events here.
  position_ = position;
  MouseEvent event;
  event.type = MouseEvent::Type::Moved;
  event.x = position.x;
  event.y = position.y;
  event.button = heldButton(buttons_);
  event.buttons = buttons_;
  event.modifiers = modifiers;
  return event;
}

std::optional<MouseEvent> MouseState::changeButton(ButtonChange change, std::int64_t timeMs,
                                                   int modifiers) {
  // Returns before the click counter is touched, so such a message does not break up a double
  // click.
  if (change.button == MouseButton::None) return std::nullopt;
  MouseEvent event;
  event.x = position_.x;
  event.y = position_.y;
  event.button = change.button;
  event.modifiers = modifiers;
  if (change.isDown) {
    // The mask changes before it is copied into the event: a press includes its own button, a
    // release no longer does. With left held, pressing right reports both bits and releasing it
    // reports left alone.
    buttons_ |= buttonBit(change.button);
    event.type = MouseEvent::Type::Pressed;
    event.clickCount = clicks_.press(change.button, position_.x, position_.y, timeMs);
  } else {
    buttons_ &= ~buttonBit(change.button);
    event.type = MouseEvent::Type::Released;
    event.clickCount = clicks_.release(change.button);
  }
  event.buttons = buttons_;
  return event;
}

// The UI's positive dy moves the content down, while a positive wheel delta scrolls towards the
// end of the page and so moves it up; hence a dy of 30 goes out as -30.
WheelEvent MouseState::scroll(ScrollDelta delta, int modifiers) const {
  return {position_.x, position_.y, -delta.dx, -delta.dy, modifiers};
}

// Keeps points_ equal to the set of pointers in contact, at most one entry per id. Start and Move
// events carry the whole set, an End only the lifted point, a Cancel none.
std::optional<TouchEvent> TouchTracker::apply(const PointerUpdate& update, int modifiers) {
  TouchPoint point;
  point.id = update.pointerId;
  point.x = update.x;
  point.y = update.y;
  // Half the contact size, but at least 1: a size of 10 gives 5, a size of 0 gives 1.
  point.radius = std::max(update.size / 2, 1.0);
  point.force = std::clamp(update.pressure, 0.0, 1.0);

  auto active = std::find_if(points_.begin(), points_.end(),
                             [&](const TouchPoint& p) { return p.id == update.pointerId; });
  TouchEvent event;
  event.modifiers = modifiers;
  switch (update.kind) {
    case protocol::kPointerDown:
      // A second down for a pointer in contact only moves it.
      event.type = active == points_.end() ? TouchEvent::Type::Start : TouchEvent::Type::Move;
      if (active == points_.end()) {
        // This may invalidate active, so the event type is chosen before it and active is not used
        // afterwards.
        points_.push_back(point);
      } else {
        *active = point;
      }
      event.points = points_;
      return event;
    case protocol::kPointerUpdate:
      if (active == points_.end()) return std::nullopt;
      *active = point;
      event.type = TouchEvent::Type::Move;
      event.points = points_;
      return event;
    case protocol::kPointerUp:
      if (active == points_.end()) return std::nullopt;
      // The event below uses point, a separate copy, so the lifted position outlives the erased
      // entry.
      points_.erase(active);
      event.type = TouchEvent::Type::End;
      event.points = {point};
      return event;
    case protocol::kPointerCancel:
      if (points_.empty()) return std::nullopt;
      // A cancel ends the contact of all pointers, whichever id it came with.
      points_.clear();
      event.type = TouchEvent::Type::Cancel;
      return event;
    default:
      break;
  }
  // parsePointerUpdate refuses such kinds, so this is reached only by an update built some other
  // way; points_ is still unchanged then.
  throw ArgumentError("unknown pointer kind " + std::to_string(update.kind));
}

}  // namespace host
