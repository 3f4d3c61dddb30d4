#include "webview/src/surface/webview_state.h"

#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTouchEvent>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <exception>
#include <utility>

#include "async/event_loop.h"
#include "texture/texture_registry.h"
#include "webview/src/surface/cursor_shapes.h"
#include "webview/src/surface/failure_notice.h"
#include "webview/src/surface/frame_image.h"
#include "webview/src/surface/key_mapping.h"
#include "webview/src/surface/page_menu.h"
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
  _browserStateSubscription = _controller().browserStateStream().listen(
      [this](const BrowserState& state) { browserStateChanged(state); });
  _contextMenuSubscription = _controller().contextMenuStream().listen(
      [this](const ContextMenuRequested&) { pageLeftTheMenu(); });
}

Webview::State::~State() {
  _contextMenuSubscription.cancel();
  _browserStateSubscription.cancel();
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
  if (changed && content_ == Content::texture) {
    // A later initialize succeeded where an earlier one failed.
    if (notice_ == Notice::startFailure) hideNotice();
    if (sizeOwed_) {
      sizeOwed_ = false;
      startSizeReport();
    }
  }
}

void Webview::State::takeNewestFrame() {
  if (content_ != Content::texture) return;  // the notification stays pending until we show
  if (dimmed()) return;                      // the last frame stays until the page is back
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

void Webview::State::startSizeReport() {
  QPointer<Webview> surface(&_surfaceKey);
  _reportSurfaceSize().listen([] {},
                              [surface](std::exception_ptr error) {
                                // Without a web view there is nobody to tell; the size goes out
                                // once the controller is initialized after all, by an initialize
                                // that is tried again.
                                if (surface) surface->state_->sizeOwed_ = true;
                                async::reportUnhandledError(error);
                              });
}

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
  if (failureNotice_ && failureNotice_->isVisibleTo(&_surfaceKey)) failureNotice_->centre();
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
      openMenuOnceReleased();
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

// --- window shortcuts ---

bool Webview::State::takeWindowShortcut(const QKeyEvent& event) {
  const quint32 scanCode = event.nativeScanCode();
  // Modifiers may be let go first, so a release is known by its key alone.
  auto sameKey = [&](const HeldShortcutKey& key) {
    return key.qtKey == event.key() || (scanCode != 0 && key.scanCode == scanCode);
  };
  if (event.type() == QEvent::KeyRelease) {
    const auto held = std::find_if(heldShortcutKeys_.begin(), heldShortcutKeys_.end(), sameKey);
    if (held == heldShortcutKeys_.end()) return false;
    if (!event.isAutoRepeat()) heldShortcutKeys_.erase(held);
    return true;
  }
  const std::optional<WindowShortcut> shortcut = windowShortcutFor(event.key(), event.modifiers());
  if (!shortcut) {
    // A fresh press for the page: the release of an earlier shortcut on this key was lost (the
    // focus moved meanwhile), and this press's release is the page's.
    std::erase_if(heldShortcutKeys_, sameKey);
    return false;
  }
  if (!event.isAutoRepeat()) heldShortcutKeys_.push_back({event.key(), scanCode});
  if (!event.isAutoRepeat() || repeatsWhenHeld(*shortcut)) runWindowShortcut(*shortcut);
  return true;
}

void Webview::State::runWindowShortcut(WindowShortcut shortcut) {
  WebviewController& controller = _controller();
  auto zoomTo = [&controller](double factor) {
    if (factor != controller.zoomFactor()) (void)controller.setZoom(factor);
  };
  switch (shortcut) {
    case WindowShortcut::back:
      (void)controller.goBack();
      break;
    case WindowShortcut::reload:
      (void)controller.reload();
      break;
    case WindowShortcut::zoomIn:
      zoomTo(nextZoomLevel(controller.zoomFactor(), ZoomDirection::in));
      break;
    case WindowShortcut::zoomOut:
      zoomTo(nextZoomLevel(controller.zoomFactor(), ZoomDirection::out));
      break;
    case WindowShortcut::zoomReset:
      zoomTo(1.0);
      break;
    case WindowShortcut::toggleFullScreen: {
      QWidget* window = _surfaceKey.window();
      // Toggling the one flag keeps a maximized window maximized when it comes back.
      window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
      break;
    }
    case WindowShortcut::print:
      (void)controller.print();
      break;
    case WindowShortcut::paste:
      pasteClipboardText(controller);
      break;
  }
}

// --- context menu ---

namespace {
// How long the page's answer to a request for the menu may take (a busy page answers late; an
// answer later than this is for no request the user still waits on).
constexpr std::chrono::seconds kMenuAnswerTime{2};
}  // namespace

void Webview::State::requestContextMenu(QPoint globalPosition) {
  if (!showsTexture()) return;
  menuRequest_ = MenuRequest{globalPosition, std::chrono::steady_clock::now()};
}

void Webview::State::pageLeftTheMenu() {
  // Only the user's own request opens the menu: no page can open it by itself.
  if (!menuRequest_ || std::chrono::steady_clock::now() - menuRequest_->at > kMenuAnswerTime) {
    menuRequest_.reset();
    return;
  }
  menuRequest_->pageLeftIt = true;
  openMenuOnceReleased();
}

void Webview::State::openMenuOnceReleased() {
  if (!menuRequest_ || !menuRequest_->pageLeftIt || !_pointerButtons.empty()) return;
  const QPoint at = menuRequest_->globalPosition;
  menuRequest_.reset();
  if (showsTexture()) openContextMenu(at);
}

void Webview::State::openContextMenu(QPoint globalPosition) {
  if (pageMenu_) pageMenu_->close();
  // The menu takes the mouse: a button still held (the Menu key during a drag) would never be
  // released in the page.
  releaseHeldButtons();
  pageMenu_ = createPageMenu(&_surfaceKey, _controller());
  pageMenu_->popup(globalPosition);
}

void Webview::State::releaseHeldButtons() {
  PointerEvent pointer;
  pointer.kind = PointerDeviceKind::mouse;
  while (!_pointerButtons.empty()) {
    pointer.pointer = _pointerButtons.begin()->first;
    send(onPointerCancel(pointer, _pointerButtons, _lastPointerKind));
  }
}

// --- files dragged from the desktop ---

namespace {

std::vector<std::string> localFilesOf(const QMimeData* data) {
  std::vector<std::string> files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) files.push_back(path.toStdString());
  }
  return files;
}

// Files from the desktop are copied into the page; the desktop keeps them.
void acceptAsCopy(QDropEvent& event) {
  event.setDropAction(Qt::CopyAction);
  event.accept();
}

}  // namespace

void Webview::State::dragEntered(QDragMoveEvent& event) {
  std::vector<std::string> files = localFilesOf(event.mimeData());
  if (files.empty() || !(event.possibleActions() & Qt::CopyAction)) {
    drag_.reset();
    event.ignore();
    return;
  }
  drag_ = DesktopDrag{std::move(files), event.position()};
  (void)_controller()._dragEvent(DragEventType::enter, drag_->position.x(), drag_->position.y(),
                                 drag_->files, keyModifiersFor(event.modifiers()));
  acceptAsCopy(event);
}

void Webview::State::dragMoved(QDragMoveEvent& event) {
  if (!drag_) {
    event.ignore();
    return;
  }
  // Qt repeats moves while the pointer rests; the page hears of actual movement only.
  if (event.position() != drag_->position) {
    drag_->position = event.position();
    (void)_controller()._dragEvent(DragEventType::over, drag_->position.x(), drag_->position.y(),
                                   drag_->files, keyModifiersFor(event.modifiers()));
  }
  acceptAsCopy(event);
}

void Webview::State::dropped(QDropEvent& event) {
  if (!drag_) {
    event.ignore();
    return;
  }
  const DesktopDrag drag = std::move(*drag_);
  drag_.reset();
  (void)_controller()._dragEvent(DragEventType::drop, event.position().x(), event.position().y(),
                                 drag.files, keyModifiersFor(event.modifiers()));
  acceptAsCopy(event);
}

void Webview::State::dragLeft() {
  if (!drag_) return;
  const DesktopDrag drag = std::move(*drag_);
  drag_.reset();
  (void)_controller()._dragEvent(DragEventType::leave, drag.position.x(), drag.position.y(),
                                 drag.files, 0);
}

// --- the browser's state ---

FailureNotice& Webview::State::failureNotice() {
  if (!failureNotice_) failureNotice_ = new FailureNotice(&_surfaceKey);
  return *failureNotice_;
}

void Webview::State::showStartFailure(const QString& reason, TryAgain tryAgain) {
  if (content_ == Content::texture) return;  // started meanwhile
  notice_ = Notice::startFailure;
  failureNotice().showCentred(QStringLiteral("The portal could not be started.\n") + reason,
                              std::move(tryAgain));
}

void Webview::State::hideNotice() {
  notice_ = Notice::none;
  if (failureNotice_) failureNotice_->hide();
}

namespace {

// Runs a command from a notice's button; `done` once it has been answered.
template <class Command>
void runFromNotice(Command command, const std::function<void()>& done) {
  command().listen([done] { done(); },
                   [done](std::exception_ptr error) {
                     done();
                     async::reportUnhandledError(error);
                   });
}

}  // namespace

void Webview::State::showUnresponsiveNotice() {
  WebviewController* controller = &_controller();
  notice_ = Notice::unresponsive;
  failureNotice().showCentred(
      QStringLiteral("The page is not responding."),
      {{QStringLiteral("Wait"),
        [controller](std::function<void()> done) {
          runFromNotice([controller] { return controller->waitForPage(); }, done);
        }},
       // What the window's refresh button and F5 do too: the host replaces the stuck page.
       {QStringLiteral("Reload"), [controller](std::function<void()> done) {
          runFromNotice([controller] { return controller->reload(); }, done);
        }}});
}

void Webview::State::browserStateChanged(BrowserState state) {
  const bool wasDimmed = dimmed();
  browserState_ = state;
  switch (state) {
    case BrowserState::failed: {
      WebviewController* controller = &_controller();
      notice_ = Notice::browserFailed;
      failureNotice().showCentred(QStringLiteral("The portal stopped responding."),
                                  [controller](std::function<void()> done) {
                                    runFromNotice([controller] { return controller->restart(); },
                                                  done);
                                  });
      break;
    }
    case BrowserState::unresponsive:
      showUnresponsiveNotice();
      break;
    case BrowserState::recovering:
      // A failed browser's notice stays until it runs again; the page's own goes with its
      // reload, under the spinner.
      if (notice_ == Notice::unresponsive) hideNotice();
      break;
    case BrowserState::running:
      if (notice_ != Notice::startFailure) hideNotice();
      break;
  }
  if (wasDimmed != dimmed()) {
    _surfaceKey.update();
    if (!dimmed()) takeNewestFrame();
  }
}

}  // namespace webview
