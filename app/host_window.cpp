/*
 * Allows one window at a time through a file-level pointer that the constructor sets and the
 * destructor clears. Content can be swapped while the downloads bar stays in the layout.
 */
#include "app/host_window.h"

#include <QVBoxLayout>
#include <stdexcept>

#include "app/browser_ui/downloads_bar.h"

namespace portal {

namespace {
HostWindow* currentWindow = nullptr;
}

const QString& HostWindow::windowTitleText() {
  static const QString title = QStringLiteral("Tavrin Digital HRMS Portal");
  return title;
}

HostWindow::HostWindow() {
  // Throwing here leaves the pointer on the first window, since no destructor runs for an object
  // whose constructor threw.
  if (currentWindow) throw std::logic_error("The app has one window");
  currentWindow = this;
  setWindowTitle(windowTitleText());
  resize(kInitialSize);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  downloadsBar_ = new browser_ui::DownloadsBar(this);
  layout_->addWidget(downloadsBar_);
}

HostWindow::~HostWindow() { currentWindow = nullptr; }

HostWindow* HostWindow::current() { return currentWindow; }

void HostWindow::setContent(std::unique_ptr<QWidget> content) {
  // Deleting the old widget also removes it from the layout; on the first call the pointer is null
  // and this does nothing.
  delete content_;
  content_ = content.release();
  layout_->insertWidget(0, content_, 1);  // above the downloads bar
}

}  // namespace portal
