/*
 * Translates neutral pointer events into controller commands, with the caller holding the state
 * between calls. For devices other than touch, onPointerDown stores the button under the pointer's
 * identifier, and onPointerUp or onPointerCancel takes it out again to build the matching release.
 * The device kind noted by the contact handlers decides whether onPointerHover speaks.
 */
#include "webview/src/surface/pointer_forwarding.h"

namespace webview {

namespace {

constexpr int kPrimaryButton = 1;
constexpr int kSecondaryButton = 2;
constexpr int kMiddleButton = 4;

// The release of the button recorded at the pointer's down, if it was recorded.
std::optional<PointerCommand> releaseRecorded(std::int64_t pointer,
                                              PointerButtons& pointerButtons) {
  const auto entry = pointerButtons.find(pointer);
  if (entry == pointerButtons.end()) return std::nullopt;
  // Copied before the erase, which invalidates the iterator. With the entry gone, a second up or
  // cancel for the same pointer sends nothing.
  const PointerButton button = entry->second;
  pointerButtons.erase(entry);
  return SetPointerButton{button, false};
}

SetPointerUpdate touchUpdate(WebviewPointerEventKind kind, const PointerEvent& event) {
  return {kind, event.pointer, event.x, event.y, event.size, event.pressure};
}

}  // namespace

PointerButton pointerButtonFor(int buttons) {
  switch (buttons) {
    case kPrimaryButton:
      return PointerButton::primary;
    case kSecondaryButton:
      return PointerButton::secondary;
    case kMiddleButton:
      return PointerButton::tertiary;
    default:
      // Combinations land here too: 3, primary with secondary, gives none.
      return PointerButton::none;
  }
}

std::optional<PointerCommand> onPointerDown(const PointerEvent& event,
                                            PointerButtons& pointerButtons,
                                            PointerDeviceKind& lastPointerKind) {
  lastPointerKind = event.kind;
  if (event.kind == PointerDeviceKind::touch) {
    return touchUpdate(WebviewPointerEventKind::down, event);
  }
  const PointerButton button = pointerButtonFor(event.buttons);
  // Stored even when it is none, so the release repeats whatever the press sent. A leftover entry
  // for the same pointer is overwritten.
  pointerButtons[event.pointer] = button;
  return SetPointerButton{button, true};
}

std::optional<PointerCommand> onPointerMove(const PointerEvent& event,
                                            PointerDeviceKind& lastPointerKind) {
  lastPointerKind = event.kind;
  if (event.kind == PointerDeviceKind::touch) {
    return touchUpdate(WebviewPointerEventKind::update, event);
  }
  return SetCursorPos{event.x, event.y};
}

std::optional<PointerCommand> onPointerUp(const PointerEvent& event, PointerButtons& pointerButtons,
                                          PointerDeviceKind& lastPointerKind) {
  lastPointerKind = event.kind;
  if (event.kind == PointerDeviceKind::touch) {
    return touchUpdate(WebviewPointerEventKind::up, event);
  }
  // The button comes from the record and not from event.buttons, which no longer holds it once it
  // is released.
  return releaseRecorded(event.pointer, pointerButtons);
}

std::optional<PointerCommand> onPointerCancel(const PointerEvent& event,
                                              PointerButtons& pointerButtons,
                                              PointerDeviceKind& lastPointerKind) {
  lastPointerKind = event.kind;
  if (event.kind == PointerDeviceKind::touch) {
    return touchUpdate(WebviewPointerEventKind::cancel, event);
  }
  // The mouse path has no cancel command, so the recorded button is released as in onPointerUp.
  return releaseRecorded(event.pointer, pointerButtons);
}

std::optional<PointerCommand> onPointerHover(const PointerEvent& event,
                                             PointerDeviceKind lastPointerKind) {
  // The kind is passed by value: hovering leaves the record alone, and a later contact from
  // another device ends the silence.
  if (lastPointerKind == PointerDeviceKind::touch) return std::nullopt;
  return SetCursorPos{event.x, event.y};
}

std::optional<PointerCommand> onPanZoomUpdate(double panDx, double panDy) {
  return SetScrollDelta{panDx, panDy};
}

std::optional<PointerCommand> onScrollSignal(double scrollDx, double scrollDy) {
  // A notch away from the user arrives as -100 and leaves as +100.
  return SetScrollDelta{-scrollDx, -scrollDy};
}

}  // namespace webview
