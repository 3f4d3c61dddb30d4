#include "webview/src/surface/webview_state.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <exception>
#include <utility>

#include "async/event_loop.h"
#include "texture/texture_registry.h"
#include "webview/src/surface/cursor_shapes.h"
#include "webview/src/surface/frame_image.h"
#include "webview/src/surface/key_mapping.h"
#include "webview/src/surface/qt_pointer_events.h"
#include "webview/src/webview_controller.h"

namespace webview {

// Frame notifications come on the host's thread; the mailbox is how they find the surface on
// the UI thread. Only the UI thread touches `surface`.
struct Webview::State::FrameMailbox {
  State* state = nullptr;
};

Webview::State::State(Webview& surface)
    : _surfaceKey(surface), frameMailbox_(std::make_shared<FrameMailbox>()) {
  frameMailbox_->state = this;
  frameListenerToken_ =
      texture::textureRegistry().addFrameListener([mailbox = frameMailbox_](std::int64_t) {
        async::post([mailbox] {
          if (mailbox->state) mailbox->state->takeNewestFrame();
        });
      });
  // Insertion: the post-frame report is armed above (firstFrameReportArmed_), then the cursor.
  _cursorSubscription = _controller()._cursor().listen([this](const CursorKind& kind) {
    _currentCursor = kind;
    build();
  });
}

Webview::State::~State() {
  _cursorSubscription.cancel();
  texture::textureRegistry().removeFrameListener(frameListenerToken_);
  frameMailbox_->state = nullptr;
}

WebviewController& Webview::State::_controller() const { return _surfaceKey.controller(); }

Webview::State::Content Webview::State::_buildInner() const {
  return _controller().value()->initialized() ? Content::texture : Content::empty;
}

void Webview::State::build() {
  const Content content = _buildInner();
  const bool changed = content != content_;
  content_ = content;
  Webview& surface = _surfaceKey;
  if (content_ == Content::texture) {
    surface.setCursor(qCursorFor(_currentCursor));
    if (changed) {
      surface.setMouseTracking(true);
      surface.setAttribute(Qt::WA_InputMethodEnabled, true);
      takeNewestFrame();
    }
  } else {
    surface.unsetCursor();
    if (changed) {
      surface.setMouseTracking(false);
      surface.setAttribute(Qt::WA_InputMethodEnabled, false);
    }
  }
  if (changed) {
    if (surface.hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
    surface.update();
  }
}

void Webview::State::takeNewestFrame() {
  if (content_ != Content::texture) return;  // the notification stays pending until we show
  auto frame = texture::textureRegistry().takeFrame(_controller().textureId());
  if (!frame || frame->serial == frameSerial_) return;
  QImage image = imageOfFrame(*frame);
  if (image.isNull()) return;  // keep showing the last good frame
  frameImage_ = std::move(image);
  frameSerial_ = frame->serial;
  _surfaceKey.update();
}

// --- size reports ---

async::Future<void> Webview::State::_reportSurfaceSize() {
  QPointer<Webview> surface(&_surfaceKey);
  async::Future<void> ready;
  try {
    ready = _controller().ready();
  } catch (...) {
    // ready() before initialize: the owner must initialize the controller first.
    return async::Future<void>::error(std::current_exception());
  }
  return ready.then([surface] {
    if (!surface) return;  // destroyed while waiting: there is no size left to report
    const QWidget* window = surface->window();
    (void)surface->controller()._setSize(surface->width(), surface->height(),
                                         window->devicePixelRatioF());
  });
}

void Webview::State::startSizeReport() { (void)_reportSurfaceSize(); }

void Webview::State::surfaceShown() {
  lastDevicePixelRatio_ = _surfaceKey.window()->devicePixelRatioF();
  if (!firstFrameReportArmed_) return;
  firstFrameReportArmed_ = false;
  // After the frame that showing the surface draws.
  QPointer<Webview> surface(&_surfaceKey);
  async::post([surface] {
    if (surface) surface->state_->startSizeReport();
  });
}

void Webview::State::surfaceResized(QSize size) {
  const bool firstLayout = !lastLayoutSize_.has_value();
  const bool changed = !firstLayout && *lastLayoutSize_ != size;
  lastLayoutSize_ = size;
  if (changed) startSizeReport();
}

void Webview::State::devicePixelRatioMayHaveChanged() {
  const qreal ratio = _surfaceKey.window()->devicePixelRatioF();
  const bool changed = lastDevicePixelRatio_ && *lastDevicePixelRatio_ != ratio;
  lastDevicePixelRatio_ = ratio;
  if (changed) startSizeReport();
}

// --- pointer input ---

void Webview::State::send(const std::optional<PointerCommand>& command) {
  if (!command) return;
  WebviewController& controller = _controller();
  if (const auto* position = std::get_if<SetCursorPos>(&*command)) {
    (void)controller._setCursorPos(position->x, position->y);
  } else if (const auto* update = std::get_if<SetPointerUpdate>(&*command)) {
    (void)controller._setPointerUpdate(update->kind, update->pointer, update->x, update->y,
                                       update->size, update->pressure);
  } else if (const auto* button = std::get_if<SetPointerButton>(&*command)) {
    (void)controller._setPointerButtonState(button->button, button->isDown);
  } else if (const auto* scroll = std::get_if<SetScrollDelta>(&*command)) {
    (void)controller._setScrollDelta(scroll->dx, scroll->dy);
  }
}

void Webview::State::forwardMouseOrTablet(const QSinglePointEvent& event) {
  const PointerEvent pointer = pointerEventFrom(event);
  switch (pointerPhaseFor(event.type(), event.buttons(), event.button())) {
    case PointerPhase::down:
      lastContactPosition_ = QPointF(pointer.x, pointer.y);
      send(onPointerDown(pointer, _pointerButtons, _lastPointerKind));
      break;
    case PointerPhase::move:
      send(onPointerMove(pointer, _lastPointerKind));
      break;
    case PointerPhase::up:
      send(onPointerUp(pointer, _pointerButtons, _lastPointerKind));
      break;
    case PointerPhase::hover:
      send(onPointerHover(pointer, _lastPointerKind));
      break;
  }
}

void Webview::State::forwardTouch(const QTouchEvent& event) {
  for (const QEventPoint& point : event.points()) {
    const PointerEvent pointer = pointerEventFrom(point);
    switch (point.state()) {
      case QEventPoint::State::Pressed:
        activeTouches_[pointer.pointer] = pointer;
        lastContactPosition_ = QPointF(pointer.x, pointer.y);
        send(onPointerDown(pointer, _pointerButtons, _lastPointerKind));
        break;
      case QEventPoint::State::Updated:
        activeTouches_[pointer.pointer] = pointer;
        send(onPointerMove(pointer, _lastPointerKind));
        break;
      case QEventPoint::State::Released:
        activeTouches_.erase(pointer.pointer);
        send(onPointerUp(pointer, _pointerButtons, _lastPointerKind));
        break;
      default:  // stationary: this point did not move
        break;
    }
  }
}

void Webview::State::cancelTouches() {
  for (const auto& [id, pointer] : std::exchange(activeTouches_, {})) {
    send(onPointerCancel(pointer, _pointerButtons, _lastPointerKind));
  }
}

void Webview::State::forwardWheel(const QWheelEvent& event) {
  const bool fromTouchpad = event.pointingDevice() &&
                            event.pointingDevice()->type() == QInputDevice::DeviceType::TouchPad;
  const WheelMotion motion =
      wheelMotionFor(event.angleDelta(), event.pixelDelta(), event.phase(), fromTouchpad);
  switch (motion.kind) {
    case WheelMotion::Kind::scroll:
      send(onScrollSignal(motion.dx, motion.dy));
      break;
    case WheelMotion::Kind::pan:
      send(onPanZoomUpdate(motion.dx, motion.dy));
      break;
    case WheelMotion::Kind::none:
      break;
  }
}

// --- keyboard ---

void Webview::State::forwardKey(const QKeyEvent& event) {
  // X11 repeats a held key as release and press pairs; the page wants repeated downs only.
  if (event.type() == QEvent::KeyRelease && event.isAutoRepeat()) return;
  KeyInput input;
  input.isDown = event.type() == QEvent::KeyPress;
  input.qtKey = event.key();
  input.modifiers = event.modifiers();
  input.text = event.text();
  input.autoRepeat = event.isAutoRepeat();
  const QString platform = QGuiApplication::platformName();
  if (event.nativeScanCode() != 0 && (platform == "xcb" || platform.startsWith("wayland"))) {
    input.xkbKeycode = event.nativeScanCode();
  }
  (void)_controller()._sendKeyEvent(keyEventFor(input));
}

void Webview::State::forwardInputMethod(const QInputMethodEvent& event) {
  WebviewController& controller = _controller();
  if (!event.commitString().isEmpty()) {
    (void)controller._imeCommitText(event.commitString().toStdString());
    composing_ = false;
  }
  const QString preedit = event.preeditString();
  if (!preedit.isEmpty()) {
    qsizetype cursor = preedit.size();
    for (const auto& attribute : event.attributes()) {
      if (attribute.type == QInputMethodEvent::Cursor) cursor = attribute.start;
    }
    cursor = std::clamp<qsizetype>(cursor, 0, preedit.size());
    (void)controller._imeSetComposition(preedit.toStdString(), cursor, cursor);
    composing_ = true;
  } else if (composing_) {
    (void)controller._imeSetComposition(std::string(), 0, 0);  // the composition was dropped
    composing_ = false;
  }
}

}  // namespace webview
