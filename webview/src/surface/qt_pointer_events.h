#pragma once

// Qt's pointer events in the surface's neutral terms: which handler an event goes to, the
// device kind, the event's pointer facts, and whether a wheel event is a wheel notch or a
// trackpad pan.

#include <QEvent>
#include <QPoint>

#include "webview/src/surface/pointer_forwarding.h"

class QEventPoint;
class QPointingDevice;
class QSinglePointEvent;

namespace webview {

// Logical pixels that one notch of a mouse wheel (120 units of angle) scrolls: what Chromium on
// Windows scrolls for a notch at the default of three lines.
inline constexpr double kWheelPixelsPerNotch = 100.0;
inline constexpr double kWheelAnglePerNotch = 120.0;

enum class PointerPhase { down, move, up, hover };

// A mouse or tablet press, release or move. A press while other buttons are held, or a release
// that leaves buttons held, changes the buttons of a contact in progress: a move, not a new
// contact, so the button recorded at the first press is the one released at the end.
PointerPhase pointerPhaseFor(QEvent::Type type, Qt::MouseButtons buttons, Qt::MouseButton button);

PointerDeviceKind deviceKindOf(const QPointingDevice* device);

// The facts of a mouse or tablet event: position in the receiving widget, buttons held.
PointerEvent pointerEventFrom(const QSinglePointEvent& event);
// One touch point: position in the receiving widget, contact diameter, pressure.
PointerEvent pointerEventFrom(const QEventPoint& touchPoint);

struct WheelMotion {
  enum class Kind { none, scroll, pan };
  Kind kind = Kind::none;
  // scroll: the toolkit's scroll delta (a notch away from the user is negative y);
  // pan: the content's movement (fingers moving down is positive y).
  double dx = 0;
  double dy = 0;
};

// A touchpad (by device type, or pixel deltas inside a scroll phase) pans; anything else is a
// wheel. The start and end of a pan without movement send nothing.
WheelMotion wheelMotionFor(QPoint angleDelta, QPoint pixelDelta, Qt::ScrollPhase phase,
                           bool fromTouchpad);

}  // namespace webview
