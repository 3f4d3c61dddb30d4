#include "app/host_window.h"

#include <QVBoxLayout>
#include <stdexcept>

namespace portal {

namespace {
HostWindow* currentWindow = nullptr;
}

const QString& HostWindow::windowTitleText() {
  static const QString title = QStringLiteral("Tavrin Digital HRMS Portal");
  return title;
}

HostWindow::HostWindow() {
  if (currentWindow) throw std::logic_error("The app has one window");
  currentWindow = this;
  setWindowTitle(windowTitleText());
  resize(kInitialSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

HostWindow::~HostWindow() { currentWindow = nullptr; }

HostWindow* HostWindow::current() { return currentWindow; }

void HostWindow::setContent(std::unique_ptr<QWidget> content) {
  delete content_;
  content_ = content.release();
  layout()->addWidget(content_);
}

}  // namespace portal
