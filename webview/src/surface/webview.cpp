#include "webview/src/surface/webview.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QResizeEvent>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include "webview/src/surface/accessible_page.h"
#include "webview/src/surface/frame_image.h"
#include "webview/src/surface/webview_state.h"
#include "webview/src/webview_controller.h"

namespace webview {

namespace {

// Qt turns touches nobody accepted into mouse events; ours are accepted and forwarded as
// touch already.
bool synthesizedFromTouch(const QSinglePointEvent& event) {
  return event.pointingDevice() &&
         event.pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen;
}

// Over the last frame while the page is away or stuck.
const QColor kDimming(0, 0, 0, 96);

// Caret height for the input method's candidate window, in logical pixels.
constexpr int kCaretHeight = 20;

}  // namespace

Webview::Webview(WebviewController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setFocusPolicy(Qt::ClickFocus);
  // Touch is taken at the widget from the start; the events are ignored until the texture
  // shows, and then never reach Qt's mouse synthesis.
  setAttribute(Qt::WA_AcceptTouchEvents, true);
  state_ = std::make_unique<State>(*this);
  // Files from the desktop; drags are ignored until the texture shows, like other input. Set
  // once the state exists: the attribute sends the widget an event.
  setAcceptDrops(true);
  // The page's accessibility tree, for when assistive technology asks (accessible_page.h).
  installPageAccessibility();
}

Webview::~Webview() = default;

WebviewController& Webview::controller() const { return controller_; }

void Webview::build() { state_->build(); }

void Webview::showStartFailure(const QString& reason, TryAgain tryAgain) {
  state_->showStartFailure(reason, std::move(tryAgain));
}

void Webview::paintEvent(QPaintEvent*) {
  state_->devicePixelRatioMayHaveChanged();
  if (!state_->showsTexture()) return;
  QPainter painter(this);
  drawFrame(painter, state_->frameImage(), size(), devicePixelRatioF());
  if (state_->dimmed()) painter.fillRect(rect(), kDimming);
}

bool Webview::focusNextPrevChild(bool next) {
  if (state_->showsTexture()) return false;
  return QWidget::focusNextPrevChild(next);
}

QVariant Webview::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (!state_->showsTexture()) return QWidget::inputMethodQuery(query);
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle:
      return QRectF(state_->lastContactPosition(), QSizeF(1, kCaretHeight));
    case Qt::ImHints:
      return static_cast<int>(Qt::ImhNone);
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
      return QString();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
      return 0;
    default:
      return QWidget::inputMethodQuery(query);
  }
}

bool Webview::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      state_->surfaceShown();
      break;
    case QEvent::Resize:
      state_->surfaceResized(static_cast<QResizeEvent*>(event)->size());
      break;
    case QEvent::ScreenChangeInternal:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    case QEvent::DevicePixelRatioChange:
#endif
      state_->devicePixelRatioMayHaveChanged();
      break;
    case QEvent::WindowActivate:
      setFocus(Qt::ActiveWindowFocusReason);
      break;
    default:
      break;
  }
  if (!state_->showsTexture()) return QWidget::event(event);

  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove: {
      const auto& pointer = *static_cast<QSinglePointEvent*>(event);
      if (!synthesizedFromTouch(pointer)) state_->forwardMouseOrTablet(pointer);
      event->accept();
      return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      const auto& touch = *static_cast<QTouchEvent*>(event);
      if (touch.device() && touch.device()->type() != QInputDevice::DeviceType::TouchScreen) {
        return QWidget::event(event);  // raw touchpad contacts: the wheel events carry them
      }
      state_->forwardTouch(touch);
      event->accept();
      return true;
    }
    case QEvent::TouchCancel:
      state_->cancelTouches();
      event->accept();
      return true;
    case QEvent::Wheel:
      state_->forwardWheel(*static_cast<QWheelEvent*>(event));
      event->accept();
      return true;
    case QEvent::ShortcutOverride:
      // While the page has the keyboard, every key is the page's, shortcuts included.
      event->accept();
      return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      // Overrides were all accepted above, so the window's keys are told apart here.
      const auto& key = *static_cast<QKeyEvent*>(event);
      if (!state_->takeWindowShortcut(key)) state_->forwardKey(key);
      event->accept();
      return true;
    }
    case QEvent::ContextMenu:
      // The right button (or the Menu key) has gone to the page as usual; the page decides.
      state_->requestContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
      event->accept();
      return true;
    case QEvent::DragEnter:
      state_->dragEntered(*static_cast<QDragEnterEvent*>(event));
      return true;
    case QEvent::DragMove:
      state_->dragMoved(*static_cast<QDragMoveEvent*>(event));
      return true;
    case QEvent::Drop:
      state_->dropped(*static_cast<QDropEvent*>(event));
      return true;
    case QEvent::DragLeave:
      state_->dragLeft();
      event->accept();
      return true;
    case QEvent::InputMethod:
      state_->forwardInputMethod(*static_cast<QInputMethodEvent*>(event));
      event->accept();
      return true;
    default:
      return QWidget::event(event);
  }
}

}  // namespace webview
