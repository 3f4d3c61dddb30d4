/*
 * Reads Qt's mouse, tablet, touch and wheel data into the plain values that the pointer handlers
 * take. The functions keep no state, so phases are judged from the buttons in the event alone.
 * Wheel input is sorted into a pan, a scroll or nothing, each with its own sign convention.
 */
#include "webview/src/surface/qt_pointer_events.h"

#include <QEventPoint>
#include <QPointingDevice>
#include <QSinglePointEvent>

#include <algorithm>

namespace webview {

PointerPhase pointerPhaseFor(QEvent::Type type, Qt::MouseButtons buttons, Qt::MouseButton button) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TabletPress:
      // Qt's buttons already include the one just pressed, so it is masked out first. Pressing
      // right (2) while left (1) is held gives 3, leaving 1: a move.
      return (buttons & ~Qt::MouseButtons(button)) ? PointerPhase::move : PointerPhase::down;
    case QEvent::MouseButtonRelease:
    case QEvent::TabletRelease:
      // Here the released button is already missing from buttons, so no mask is needed.
      return buttons ? PointerPhase::move : PointerPhase::up;
    default:
      return buttons ? PointerPhase::move : PointerPhase::hover;
  }
}

PointerDeviceKind deviceKindOf(const QPointingDevice* device) {
  if (!device) return PointerDeviceKind::unknown;
  switch (device->type()) {
    case QInputDevice::DeviceType::Mouse:
      return PointerDeviceKind::mouse;
    case QInputDevice::DeviceType::TouchScreen:
      return PointerDeviceKind::touch;
    case QInputDevice::DeviceType::TouchPad:
      return PointerDeviceKind::trackpad;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
    case QInputDevice::DeviceType::Puck:
      return device->pointerType() == QPointingDevice::PointerType::Eraser
                 ? PointerDeviceKind::invertedStylus
                 : PointerDeviceKind::stylus;
    default:
      return PointerDeviceKind::unknown;
  }
}

PointerEvent pointerEventFrom(const QSinglePointEvent& event) {
  PointerEvent result;
  result.kind = deviceKindOf(event.pointingDevice());
  const QList<QEventPoint>& points = event.points();
  result.pointer = points.isEmpty() ? 0 : points.front().id();
  result.x = event.position().x();
  result.y = event.position().y();
  // Qt's left, right and middle bits are 1, 2 and 4, the values pointerButtonFor expects.
  result.buttons = static_cast<int>(event.buttons().toInt());
  result.pressure = points.isEmpty() ? 0 : points.front().pressure();
  return result;
}

PointerEvent pointerEventFrom(const QEventPoint& touchPoint) {
  PointerEvent result;
  result.kind = PointerDeviceKind::touch;
  result.pointer = touchPoint.id();
  result.x = touchPoint.position().x();
  result.y = touchPoint.position().y();
  const QSizeF diameters = touchPoint.ellipseDiameters();
  // The larger diameter stands for the contact, and the 0.0 keeps the size from going negative.
  result.size = std::max({diameters.width(), diameters.height(), 0.0});
  result.pressure = touchPoint.pressure();
  return result;
}

WheelMotion wheelMotionFor(QPoint angleDelta, QPoint pixelDelta, Qt::ScrollPhase phase,
                           bool fromTouchpad) {
  constexpr double kPixelsPerAngle = kWheelPixelsPerNotch / kWheelAnglePerNotch;
  // Pixel deltas without a scroll phase do not make a pan by themselves; such an event goes on as
  // a wheel scroll using its angle.
  const bool panning = fromTouchpad || (!pixelDelta.isNull() && phase != Qt::NoScrollPhase);
  if (panning) {
    // Qt's deltas have the sign of the content's movement, as a pan does.
    const QPointF pan =
        !pixelDelta.isNull() ? QPointF(pixelDelta) : QPointF(angleDelta) * kPixelsPerAngle;
    if (pan.isNull()) return {};
    return {WheelMotion::Kind::pan, pan.x(), pan.y()};
  }
  if (angleDelta.isNull()) return {};
  // A notch away from the user is +120 in Qt and a negative scroll in the toolkit.
  return {WheelMotion::Kind::scroll, -angleDelta.x() * kPixelsPerAngle,
          -angleDelta.y() * kPixelsPerAngle};
}

}  // namespace webview
