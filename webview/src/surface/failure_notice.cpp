#include "webview/src/surface/failure_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace webview {

FailureNotice::FailureNotice(QWidget* surface) : QFrame(surface) {
  setObjectName(QStringLiteral("failureNotice"));
  // The application's own light colours, over whatever frame the page left.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  setFrameShape(QFrame::StyledPanel);
  // The page's cursor (a text beam, a hand) means nothing here.
  setCursor(Qt::ArrowCursor);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(14);
  message_ = new QLabel(this);
  message_->setAlignment(Qt::AlignCenter);
  message_->setForegroundRole(QPalette::WindowText);
  // A reason from the host can be long (a path, a system error); it wraps inside the panel.
  message_->setWordWrap(true);
  message_->setTextFormat(Qt::PlainText);
  layout->addWidget(message_);
  buttonRow_ = new QHBoxLayout();
  buttonRow_->setSpacing(10);
  layout->addLayout(buttonRow_);
  hide();
}

void FailureNotice::showCentred(const QString& message, TryAgain tryAgain) {
  showCentred(message, {Action{QStringLiteral("Try again"), std::move(tryAgain)}});
}

void FailureNotice::showCentred(const QString& message, std::vector<Action> actions) {
  message_->setText(message);
  bool sameButtons = buttons_.size() == actions.size();
  for (std::size_t i = 0; sameButtons && i < actions.size(); ++i) {
    sameButtons = buttons_[i]->text() == actions[i].label;
  }
  actions_ = std::move(actions);
  if (!sameButtons) makeButtons();
  centre();
  show();
  raise();
}

// The buttons stay while their labels do (a page rebuilt while an attempt runs keeps it).
void FailureNotice::makeButtons() {
  // Later: this may run from a click on one of them.
  for (QPushButton* button : buttons_) {
    button->hide();
    button->deleteLater();
  }
  buttons_.clear();
  while (buttonRow_->count() > 0) delete buttonRow_->takeAt(0);
  buttonRow_->addStretch();
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    auto* button = new QPushButton(actions_[i].label, this);
    // The keyboard stays with the surface, which gets it back for the page once it runs.
    button->setFocusPolicy(Qt::NoFocus);
    buttonRow_->addWidget(button);
    buttons_.push_back(button);
    connect(button, &QPushButton::clicked, this, [this, i] {
      // One attempt at a time.
      std::vector<QPointer<QPushButton>> buttons(buttons_.begin(), buttons_.end());
      for (QPushButton* each : buttons_) each->setEnabled(false);
      // A copy: the attempt may show the notice again with other actions.
      const TryAgain attempt = actions_[i].run;
      attempt([buttons] {
        for (const QPointer<QPushButton>& each : buttons) {
          if (each) each->setEnabled(true);
        }
      });
    });
  }
  buttonRow_->addStretch();
}

void FailureNotice::centre() {
  adjustSize();
  const QWidget* surface = parentWidget();
  move((surface->width() - width()) / 2, (surface->height() - height()) / 2);
}

}  // namespace webview
