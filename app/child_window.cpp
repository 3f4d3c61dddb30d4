#include "app/child_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/host_window.h"
#include "webview/src/surface/webview.h"
#include "webview/src/webview_controller.h"

namespace portal {

namespace {

int lengthWithin(const std::optional<int>& asked, int fallback, int available) {
  const int upper = std::max(available, 1);
  if (!asked) return std::min(fallback, upper);
  return std::clamp(*asked, std::min(kChildWindowMinimum, upper), upper);
}

// `start` of a span of `length` that lies within [areaStart, areaStart + areaLength).
int startWithin(int start, int length, int areaStart, int areaLength) {
  return std::clamp(start, areaStart, std::max(areaStart, areaStart + areaLength - length));
}

}  // namespace

QRect childWindowGeometry(const browser_ui::WindowRequest& request, const QRect& available,
                          const QRect& opener) {
  const int width = lengthWithin(request.width, kChildWindowSize.width(), available.width());
  const int height = lengthWithin(request.height, kChildWindowSize.height(), available.height());
  const QPoint centre = opener.center();
  const int left = request.left.value_or(centre.x() - width / 2);
  const int top = request.top.value_or(centre.y() - height / 2);
  return {startWithin(left, width, available.left(), available.width()),
          startWithin(top, height, available.top(), available.height()), width, height};
}

ChildWindow::ChildWindow(const browser_ui::WindowRequest& request, QWidget& mainWindow,
                         std::function<void(std::int64_t)> requestClose)
    // A window of its own, but the main window's: kept above it and gone with it. Of Qt's
    // window types only a dialog is marked transient for its parent on X11, which is what keeps
    // it above there; the hints give it a normal window's buttons all the same.
    : QWidget(&mainWindow, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      textureId_(request.textureId),
      requestClose_(std::move(requestClose)),
      controller_(std::make_unique<webview::WebviewController>()),
      url_(request.url) {
  setObjectName(QStringLiteral("childWindow"));
  setAttribute(Qt::WA_DeleteOnClose, false);  // only end() deletes it
  // Started, not awaited: attaching completes at once and cannot fail on a new controller.
  (void)controller_->attach(textureId_);
  surface_ = new webview::Webview(*controller_, this);
  surface_->setObjectName(QStringLiteral("surface"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(surface_);
  surface_->build();
  setFocusProxy(surface_);

  titleSubscription_ = controller_->titleStream().listen([this](const std::string& title) {
    title_ = title;
    showTitle();
  });
  urlSubscription_ = controller_->urlStream().listen([this](const std::string& url) {
    url_ = url;
    showTitle();
  });
  showTitle();

  const QScreen* screen = mainWindow.screen();
  const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(), kChildWindowSize);
  const QRect geometry = childWindowGeometry(request, available, mainWindow.frameGeometry());
  resize(geometry.size());
  move(geometry.topLeft());
}

ChildWindow::~ChildWindow() {
  titleSubscription_.cancel();
  urlSubscription_.cancel();
  // The surface holds on to the controller: it goes first.
  delete surface_;
}

void ChildWindow::showTitle() {
  const std::string& shown = !title_.empty() ? title_ : url_;
  setWindowTitle(shown.empty() ? HostWindow::windowTitleText() : QString::fromStdString(shown));
}

void ChildWindow::end() {
  if (ended_) return;
  ended_ = true;
  titleSubscription_.cancel();
  urlSubscription_.cancel();
  // Before the window hides: hiding would have the surface tell the page the pointer left.
  delete std::exchange(surface_, nullptr);
  controller_.reset();
  close();
  deleteLater();
}

void ChildWindow::closeEvent(QCloseEvent* event) {
  if (ended_) return event->accept();
  // The page may keep itself open ("Leave site?"); the host says when the view ends.
  event->ignore();
  if (requestClose_) requestClose_(textureId_);
}

ChildWindows::ChildWindows(QWidget& mainWindow) : main_(&mainWindow) {
  mainWindow.installEventFilter(this);
}

ChildWindows::~ChildWindows() {
  if (main_) main_->removeEventFilter(this);
  for (auto& [id, window] : std::exchange(windows_, {})) delete window.data();
}

void ChildWindows::windowOpened(browser_ui::WindowRequest request) {
  if (!main_ || window(request.textureId)) return;
  auto* child = new ChildWindow(request, *main_, [this](std::int64_t textureId) {
    if (close_) close_(textureId);
  });
  windows_.insert_or_assign(request.textureId, child);
  child->show();
  child->raise();
  child->activateWindow();
}

void ChildWindows::windowClosed(std::int64_t textureId) {
  auto found = windows_.extract(textureId);
  if (!found.empty() && found.mapped()) found.mapped()->end();
}

void ChildWindows::setWindowCloser(std::function<void(std::int64_t)> close) {
  close_ = std::move(close);
}

ChildWindow* ChildWindows::window(std::int64_t textureId) const {
  const auto found = windows_.find(textureId);
  return found != windows_.end() ? found->second.data() : nullptr;
}

int ChildWindows::count() const {
  return static_cast<int>(std::count_if(windows_.begin(), windows_.end(),
                                        [](const auto& entry) { return !entry.second.isNull(); }));
}

void ChildWindows::endAll() {
  for (auto& [id, window] : std::exchange(windows_, {})) {
    if (window) window->end();
  }
}

bool ChildWindows::eventFilter(QObject* watched, QEvent* event) {
  if (watched == main_ && event->type() == QEvent::Close) endAll();
  return false;
}

}  // namespace portal
