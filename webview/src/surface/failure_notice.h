#pragma once

// The surface's own word when the browser behind the page gave up or could not be started: a
// small panel centred over the page with a plain message and a "Try again" button. Private to
// the surface.

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

namespace webview {

class FailureNotice : public QFrame {
 public:
  // `tryAgain` runs on the button; it calls `done` once the attempt has been answered, which
  // makes the button usable again.
  using TryAgain = std::function<void(std::function<void()> done)>;
  explicit FailureNotice(QWidget* surface);

  // Shows `message` and a button that runs `tryAgain`, centred over the surface.
  void showCentred(const QString& message, TryAgain tryAgain);
  // Keeps the notice centred after a resize.
  void centre();

 private:
  TryAgain tryAgain_;
  QLabel* message_;
  QPushButton* button_;
};

}  // namespace webview
