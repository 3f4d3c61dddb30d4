#pragma once

// The surface's long-lived state: what it shows, its size reports, the cursor subscription, the
// pointer bookkeeping and the frames it takes from the texture registry. Private to the surface.

#include <QImage>
#include <QPointF>
#include <QSize>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "async/future.h"
#include "async/stream.h"
#include "webview/src/cursor.h"
#include "webview/src/surface/pointer_forwarding.h"
#include "webview/src/surface/webview.h"

class QInputMethodEvent;
class QKeyEvent;
class QSinglePointEvent;
class QTouchEvent;
class QWheelEvent;

namespace webview {

class Webview::State {
 public:
  explicit State(Webview& surface);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The build step: takes the content the controller's value calls for.
  void build();
  bool showsTexture() const { return content_ == Content::texture; }
  const QImage& frameImage() const { return frameImage_; }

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

  // Touch points of this surface in contact, as last seen, so a cancel can end each of them.
  std::map<std::int64_t, PointerEvent> activeTouches_;
  QPointF lastContactPosition_;
  bool composing_ = false;

  std::shared_ptr<FrameMailbox> frameMailbox_;
  int frameListenerToken_ = 0;
  QImage frameImage_;
  std::optional<std::uint64_t> frameSerial_;
};

}  // namespace webview
