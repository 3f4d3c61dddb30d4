#include "webview/src/surface/failure_notice.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace webview {

FailureNotice::FailureNotice(QWidget* surface, TryAgain tryAgain)
    : QFrame(surface), tryAgain_(std::move(tryAgain)) {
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
  auto* message = new QLabel(QStringLiteral("The portal stopped responding."), this);
  message->setAlignment(Qt::AlignCenter);
  message->setForegroundRole(QPalette::WindowText);
  layout->addWidget(message);
  button_ = new QPushButton(QStringLiteral("Try again"), this);
  // The keyboard stays with the surface, which gets it back for the page once it runs.
  button_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(button_, 0, Qt::AlignHCenter);

  connect(button_, &QPushButton::clicked, this, [this] {
    button_->setEnabled(false);  // one attempt at a time
    QPointer<QPushButton> button(button_);
    tryAgain_([button] {
      if (button) button->setEnabled(true);
    });
  });
  hide();
}

void FailureNotice::showCentred() {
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
