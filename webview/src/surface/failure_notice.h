#pragma once

// The surface's own word when the browser behind the page gave up: a small panel centred over
// the page with a plain message and a "Try again" button. Private to the surface.

#include <QFrame>

#include <functional>

class QPushButton;

namespace webview {

class FailureNotice : public QFrame {
 public:
  // `tryAgain` runs on the button; it calls `done` once the attempt has been answered, which
  // makes the button usable again.
  using TryAgain = std::function<void(std::function<void()> done)>;
  FailureNotice(QWidget* surface, TryAgain tryAgain);

  // Shows the notice centred over the surface, or keeps it centred after a resize.
  void showCentred();
  void centre();

 private:
  TryAgain tryAgain_;
  QPushButton* button_;
};

}  // namespace webview
