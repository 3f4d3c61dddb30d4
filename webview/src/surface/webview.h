#pragma once

// The surface that puts one web view of the host on screen: draws the host's texture, reports
// its size and the device pixel ratio, shows the cursor the page asks for, and forwards
// pointer and keyboard input and files dragged from the desktop to the controller. Around the
// page it offers what a browser window does: a context menu, the window's shortcuts (history,
// reload, zoom, full screen, print, paste) and a notice when the browser behind it failed or
// could not be started.

#include <QWidget>
#include <functional>
#include <memory>

namespace webview {

class WebviewController;

class Webview : public QWidget {
 public:
  // The controller is owned by the caller and must outlive the surface.
  explicit Webview(WebviewController& controller, QWidget* parent = nullptr);
  ~Webview() override;

  WebviewController& controller() const;

  // The page's build step: re-reads the controller's value. Before the controller is
  // initialized the surface draws nothing and forwards nothing; from the first build after it
  // is, it shows the texture and takes input.
  void build();

  // Runs an attempt to start again; calls `done` once the attempt is over.
  using TryAgain = std::function<void(std::function<void()> done)>;
  // Says over the empty surface that the controller's initialize failed, with `reason` and a
  // Try again button that runs `tryAgain`. The notice goes with the first build that finds the
  // controller initialized; nothing happens when it already is.
  void showStartFailure(const QString& reason, TryAgain tryAgain);

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 protected:
  // Paint, resize, show, screen, pointer, wheel, touch, key, focus, input-method, context-menu
  // and drag-and-drop events.
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Tab and Shift+Tab belong to the page while it shows.
  bool focusNextPrevChild(bool next) override;

 private:
  class State;  // the long-lived state: size reports, cursor subscription, pointer bookkeeping
  WebviewController& controller_;
  std::unique_ptr<State> state_;
};

}  // namespace webview
