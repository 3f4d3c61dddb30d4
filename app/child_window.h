#pragma once

// Windows that pages open (window.open, target=_blank): each is a view of the host's own, shown
// in a plain top-level window above the main one, with nothing but the page's surface. The
// window's title follows the page's. The user's close only asks the host, which asks the page
// ("Leave site?"); the window goes when the host says the view ended.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/browser_ui/window_layer.h"
#include "async/stream.h"

namespace webview {
class Webview;
class WebviewController;
}  // namespace webview

namespace portal {

// Where a window a page opened goes, in logical pixels: the size the page asked for, or
// kChildWindowSize, within `available` (the screen's available area); the position it asked
// for, or centred over `opener` (the main window's frame), moved as little as needed to be on
// that area. Returns the window's content rectangle.
inline constexpr QSize kChildWindowSize{800, 600};
inline constexpr int kChildWindowMinimum = 100;
QRect childWindowGeometry(const browser_ui::WindowRequest& request, const QRect& available,
                          const QRect& opener);

class ChildWindow : public QWidget {
 public:
  // `requestClose` gets the texture id when the user closes the window.
  ChildWindow(const browser_ui::WindowRequest& request, QWidget& mainWindow,
              std::function<void(std::int64_t textureId)> requestClose);
  ~ChildWindow() override;

  std::int64_t textureId() const { return textureId_; }
  webview::Webview* surface() const { return surface_; }

  // The host ended the view: the controller stops at once (nothing more is sent), the window
  // closes and is deleted later.
  void end();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void showTitle();

  std::int64_t textureId_;
  std::function<void(std::int64_t)> requestClose_;
  std::unique_ptr<webview::WebviewController> controller_;
  webview::Webview* surface_ = nullptr;
  async::StreamSubscription titleSubscription_;
  async::StreamSubscription urlSubscription_;
  std::string url_;
  std::string title_;
  bool ended_ = false;
};

// The app's window layer: opens, finds and ends the child windows of the main window.
class ChildWindows final : public QObject, public browser_ui::WindowLayer {
 public:
  explicit ChildWindows(QWidget& mainWindow);
  // Ends every child window.
  ~ChildWindows() override;

  void windowOpened(browser_ui::WindowRequest request) override;
  void windowClosed(std::int64_t textureId) override;
  void setWindowCloser(std::function<void(std::int64_t textureId)> close) override;

  // The window showing `textureId`; nullptr for the main view, an unknown or an ended one.
  ChildWindow* window(std::int64_t textureId) const;
  int count() const;
  // Ends every child window without asking the host (the main window closed, the app quits).
  void endAll();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> main_;
  std::map<std::int64_t, QPointer<ChildWindow>> windows_;
  std::function<void(std::int64_t)> close_;
};

}  // namespace portal
