#pragma once

// The surface's own word when the browser behind the page gave up, could not be started or its
// page stopped responding: a small panel centred over the page with a plain message and a row
// of buttons ("Try again"; "Wait" and "Reload"). Private to the surface.

#include <QFrame>

#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace webview {

class FailureNotice : public QFrame {
 public:
  // An action runs on its button; it calls `done` once it has been answered, which makes the
  // buttons usable again.
  using TryAgain = std::function<void(std::function<void()> done)>;
  struct Action {
    QString label;
    TryAgain run;
  };
  explicit FailureNotice(QWidget* surface);

  // Shows `message` and a "Try again" button that runs `tryAgain`, centred over the surface.
  void showCentred(const QString& message, TryAgain tryAgain);
  // The same with a button for each action, left to right.
  void showCentred(const QString& message, std::vector<Action> actions);
  // Keeps the notice centred after a resize.
  void centre();

 private:
  void makeButtons();

  std::vector<Action> actions_;
  QLabel* message_;
  QHBoxLayout* buttonRow_;
  std::vector<QPushButton*> buttons_;
};

}  // namespace webview
