#pragma once

// The surface's long-lived state: what it shows, its size reports, the cursor subscription, the
// pointer bookkeeping and the frames it takes from the texture registry. Private to the surface.

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QSize>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/future.h"
#include "async/stream.h"
#include "webview/src/cursor.h"
#include "webview/src/enums.h"
#include "webview/src/surface/pointer_forwarding.h"
#include "webview/src/surface/webview.h"
#include "webview/src/surface/window_shortcuts.h"

class QDragMoveEvent;
class QDropEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMenu;
class QSinglePointEvent;
class QTouchEvent;
class QWheelEvent;

namespace webview {

class FailureNotice;

class Webview::State {
 public:
  explicit State(Webview& surface);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The build step: takes the content the controller's value calls for.
  void build();
  bool showsTexture() const { return content_ == Content::texture; }
  // The notice that the controller's initialize failed; gone once a build finds it initialized.
  void showStartFailure(const QString& reason, TryAgain tryAgain);
  const QImage& frameImage() const { return frameImage_; }
  // While the page is away or stuck (recovering, unresponsive, failed) the surface keeps the
  // last frame it showed, dimmed, under the app's spinner or notice: never a black or a
  // silently frozen picture.
  bool dimmed() const { return browserState_ != BrowserState::running; }

  // Layout and display.
  void surfaceShown();
  void surfaceResized(QSize size);
  void devicePixelRatioMayHaveChanged();

  // Input, only while the texture shows.
  void forwardMouseOrTablet(const QSinglePointEvent& event);
  void forwardTouch(const QTouchEvent& event);
  void cancelTouches();
  void forwardWheel(const QWheelEvent& event);
  void forwardKey(const QKeyEvent& event);
  void forwardInputMethod(const QInputMethodEvent& event);
  QPointF lastContactPosition() const { return lastContactPosition_; }

  // The window's own keys: true when the event is a window shortcut, or the release of one,
  // which then does not reach the page.
  bool takeWindowShortcut(const QKeyEvent& event);
  // The user asked for the page menu at `globalPosition` (the right button or the Menu key). The
  // page has the event first: the app's menu opens only when the host says the page left it,
  // and only once the buttons are released, so that the page gets the release as usual.
  void requestContextMenu(QPoint globalPosition);

  // Files dragged from the desktop; drags without local files are ignored.
  void dragEntered(QDragMoveEvent& event);
  void dragMoved(QDragMoveEvent& event);
  void dropped(QDropEvent& event);
  void dragLeft();

 private:
  enum class Content { empty, texture };
  struct FrameMailbox;

  WebviewController& _controller() const;
  Content _buildInner() const;
  // Waits for the controller's ready, then sends the surface's size and ratio of that moment.
  async::Future<void> _reportSurfaceSize();
  void startSizeReport();
  void takeNewestFrame();
  void send(const std::optional<PointerCommand>& command);
  void openContextMenu(QPoint globalPosition);
  void pageLeftTheMenu();
  void openMenuOnceReleased();
  void releaseHeldButtons();
  void runWindowShortcut(WindowShortcut shortcut);
  void browserStateChanged(BrowserState state);
  void showUnresponsiveNotice();
  void hideNotice();
  FailureNotice& failureNotice();

  // The surface widget: in Qt the widget itself gives its laid-out size.
  Webview& _surfaceKey;
  PointerButtons _pointerButtons;
  PointerDeviceKind _lastPointerKind = PointerDeviceKind::unknown;
  CursorKind _currentCursor = CursorKind::basic;
  async::StreamSubscription _cursorSubscription;

  Content content_ = Content::empty;
  bool firstFrameReportArmed_ = true;
  std::optional<QSize> lastLayoutSize_;
  std::optional<qreal> lastDevicePixelRatio_;
  // A report failed for want of a web view: the next build that finds one sends the size.
  bool sizeOwed_ = false;

  // Touch points of this surface in contact, as last seen, so a cancel can end each of them.
  std::map<std::int64_t, PointerEvent> activeTouches_;
  QPointF lastContactPosition_;
  bool composing_ = false;

  // Keys whose press was a window shortcut, by Qt key and native scan code, until released.
  struct HeldShortcutKey {
    int qtKey = 0;
    quint32 scanCode = 0;
  };
  std::vector<HeldShortcutKey> heldShortcutKeys_;
  QPointer<QMenu> pageMenu_;
  // The user's last request for the page menu, until the page's answer opens the app's or it is
  // too old to be the one the answer is for.
  struct MenuRequest {
    QPoint globalPosition;
    std::chrono::steady_clock::time_point at;
    bool pageLeftIt = false;
  };
  std::optional<MenuRequest> menuRequest_;
  async::StreamSubscription _contextMenuSubscription;

  // The drag from the desktop in progress over the surface.
  struct DesktopDrag {
    std::vector<std::string> files;
    QPointF position;
  };
  std::optional<DesktopDrag> drag_;

  async::StreamSubscription _browserStateSubscription;
  QPointer<FailureNotice> failureNotice_;
  // What the notice says, if anything.
  enum class Notice { none, startFailure, browserFailed, unresponsive };
  Notice notice_ = Notice::none;
  BrowserState browserState_ = BrowserState::running;

  std::shared_ptr<FrameMailbox> frameMailbox_;
  int frameListenerToken_ = 0;
  QImage frameImage_;
  std::optional<std::uint64_t> frameSerial_;
};

}  // namespace webview
