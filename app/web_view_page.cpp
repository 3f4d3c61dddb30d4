#include "app/web_view_page.h"

#include <QAbstractButton>
#include <QMetaObject>

#include "app/page_layout.h"
#include "app/portal_config.h"
#include "app/web_view_page_state.h"
#include "app/widgets/floating_action_button.h"
#include "app/widgets/icon_shapes.h"
#include "app/widgets/progress_spinner.h"
#include "app/widgets/surface_corner.h"
#include "app/widgets/title_badge.h"
#include "async/unhandled_error.h"
#include "messaging/errors.h"
#include "webview/src/surface/webview.h"

namespace portal {

WebViewPage::WebViewPage(QWidget* parent) : QWidget(parent), state_(createState()) {
  setAutoFillBackground(true);  // the margin round the surface shows the page background
  state_->initState();
  state_->build();
}

WebViewPage::~WebViewPage() = default;

std::unique_ptr<WebViewPage::WebViewPageState> WebViewPage::createState() {
  return std::make_unique<WebViewPageState>(*this);
}

void WebViewPage::resizeEvent(QResizeEvent*) { state_->layout(); }

WebViewPage::WebViewPageState::WebViewPageState(WebViewPage& page) : page_(page) {}

// The page lives for the whole run, so in the app this never happens while events flow; for
// a page torn down early, stop deliveries that would reach the destroyed state.
WebViewPage::WebViewPageState::~WebViewPageState() {
  loadingStateSubscription_.cancel();
  browserStateSubscription_.cancel();
}

namespace {

// What the host said when it refused to create the web view (its message, or else its code).
std::string reasonOf(const messaging::PlatformException& refusal) {
  return refusal.message().value_or(refusal.code());
}

}  // namespace

void WebViewPage::WebViewPageState::initState() {
  // The stream keeps no history, and the host may report a state as soon as it has answered
  // loadUrl, before the start-up sequence resumes; so the page listens from the start.
  loadingStateSubscription_ = webviewController.loadingState().listen(
      [this](const webview::LoadingState& state) { onLoadingState(state); });
  browserStateSubscription_ = webviewController.browserStateStream().listen(
      [this](const webview::BrowserState& state) { setState([&] { browserState = state; }); });
  // Started, not awaited: a failure other than the host's refusal goes to the unhandled-error
  // sink.
  _initWebView();
}

async::Future<void> WebViewPage::WebViewPageState::_initWebView() {
  const std::weak_ptr<int> alive = lifetime_;
  std::optional<std::string> refusal;
  try {
    co_await webviewController.initialize();
  } catch (const messaging::PlatformException& error) {
    // The host could not create the web view (typically, the browser did not start): the user
    // sees why and may try again.
    refusal = reasonOf(error);
  }
  if (alive.expired()) co_return;
  if (refusal) {
    setState([&] { startFailure = std::move(refusal); });
    co_return;
  }
  if (startFailure) setState([&] { startFailure.reset(); });
  co_await webviewController.loadUrl(portalUrl());
  if (alive.expired()) co_return;
  // Rebuilding is what lets the surface see that the controller is initialized.
  setState([] {});
}

void WebViewPage::WebViewPageState::tryStartingAgain(const std::function<void()>& done) {
  _initWebView().listen([done] { done(); },
                        [done](std::exception_ptr error) {
                          done();
                          async::reportUnhandledError(error);
                        });
}

void WebViewPage::WebViewPageState::onLoadingState(webview::LoadingState state) {
  setState([&] { isLoading = state == webview::LoadingState::loading; });
}

void WebViewPage::WebViewPageState::setState(const std::function<void()>& change) {
  change();
  ++rebuildRequests;
  if (rebuildScheduled_) return;
  rebuildScheduled_ = true;
  // Queued behind the event being handled, so the requests made until it runs share it.
  QMetaObject::invokeMethod(
      &page_,
      [this] {
        rebuildScheduled_ = false;
        build();
      },
      Qt::QueuedConnection);
}

void WebViewPage::WebViewPageState::createLayers() {
  // Created bottom to top: later siblings are drawn over earlier ones and get the pointer first.
  layers_.surface = new webview::Webview(webviewController, &page_);
  layers_.surface->setObjectName(QStringLiteral("surface"));
  for (int i = 0; i < 4; ++i) {
    layers_.corners[i] = new SurfaceCorner(static_cast<Qt::Corner>(i), &page_);
  }
  layers_.badge = new TitleBadge(&page_);
  layers_.badge->setObjectName(QStringLiteral("titleBadge"));
  layers_.backButton = new FloatingActionButton(backArrowIcon(), &page_);
  layers_.backButton->setObjectName(QStringLiteral("backButton"));
  layers_.backButton->setAccessibleName(QStringLiteral("Back"));
  layers_.backButton->setAccessibleDescription(QStringLiteral("Go back to the previous page"));
  layers_.refreshButton = new FloatingActionButton(refreshIcon(), &page_);
  layers_.refreshButton->setObjectName(QStringLiteral("refreshButton"));
  layers_.refreshButton->setAccessibleName(QStringLiteral("Reload"));
  layers_.refreshButton->setAccessibleDescription(QStringLiteral("Load the page again"));
  layers_.spinner = new ProgressSpinner(&page_);
  layers_.spinner->setObjectName(QStringLiteral("spinner"));

  // The commands are fire and forget: their futures are dropped, so a failure (before the
  // controller is initialized, say) goes to the unhandled-error sink and nothing is shown.
  QObject::connect(layers_.backButton, &QAbstractButton::clicked, &page_,
                   [this] { webviewController.goBack(); });
  QObject::connect(layers_.refreshButton, &QAbstractButton::clicked, &page_,
                   [this] { webviewController.reload(); });
}

void WebViewPage::WebViewPageState::build() {
  ++buildCount;
  if (!layers_.surface) createLayers();
  // The failure notice takes the spinner's place in the middle.
  using webview::BrowserState;
  const bool noticeShown = startFailure || browserState == BrowserState::unresponsive ||
                           browserState == BrowserState::failed;
  layers_.spinner->setVisible((isLoading || browserState == BrowserState::recovering) &&
                              !noticeShown);
  layers_.surface->build();
  if (startFailure) {
    layers_.surface->showStartFailure(
        QString::fromStdString(*startFailure),
        [this](std::function<void()> done) { tryStartingAgain(done); });
  }
  layout();
}

void WebViewPage::WebViewPageState::layout() {
  if (!layers_.surface) return;
  const QSize size = page_.size();
  const PageLayout geometry = layoutPage(size, layers_.badge->sizeFor(size.width()));
  layers_.surface->setGeometry(geometry.surface);
  for (SurfaceCorner* corner : layers_.corners)
    corner->place(geometry.surface, kSurfaceCornerRadius);
  layers_.badge->setGeometry(geometry.badge);
  layers_.backButton->move(geometry.backButton.topLeft());
  layers_.refreshButton->move(geometry.refreshButton.topLeft());
  layers_.spinner->move(geometry.spinner.topLeft());
}

}  // namespace portal
