#include "webview/src/surface/failure_notice.h"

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
  button_ = new QPushButton(QStringLiteral("Try again"), this);
  // The keyboard stays with the surface, which gets it back for the page once it runs.
  button_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(button_, 0, Qt::AlignHCenter);

  connect(button_, &QPushButton::clicked, this, [this] {
    button_->setEnabled(false);  // one attempt at a time
    QPointer<QPushButton> button(button_);
    // A copy: the attempt may show the notice again with another one.
    const TryAgain attempt = tryAgain_;
    attempt([button] {
      if (button) button->setEnabled(true);
    });
  });
  hide();
}

void FailureNotice::showCentred(const QString& message, TryAgain tryAgain) {
  message_->setText(message);
  tryAgain_ = std::move(tryAgain);
  centre();
  show();
  raise();
}

void FailureNotice::centre() {
  adjustSize();
  const QWidget* surface = parentWidget();
  move((surface->width() - width()) / 2, (surface->height() - height()) / 2);
}

}  // namespace webview
