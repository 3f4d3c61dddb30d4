#pragma once

// The state of the portal page. Private to the page; the tests reach it through a friend.

#include <functional>
#include <optional>
#include <string>

#include "app/web_view_page.h"
#include "async/future.h"
#include "async/stream.h"
#include "webview/src/webview_controller.h"

namespace webview {
class Webview;
}

namespace portal {

class TitleBadge;
class FloatingActionButton;
class ProgressSpinner;
class SurfaceCorner;

class WebViewPage::WebViewPageState {
 public:
  explicit WebViewPageState(WebViewPage& page);
  ~WebViewPageState();
  WebViewPageState(const WebViewPageState&) = delete;
  WebViewPageState& operator=(const WebViewPageState&) = delete;

  // Once, when the page is created, before the first build.
  void initState();
  // Makes the page's look match the state.
  void build();
  // Applies `change`, then has the page rebuilt before the next frame. Requests made before
  // that rebuild share it.
  void setState(const std::function<void()>& change);
  // Places the layers for the page's current size.
  void layout();

  // The page's one web view, for the whole run; never replaced, never disposed.
  webview::WebviewController webviewController;
  // True while the host last reported a navigation in progress; shows the spinner.
  bool isLoading = true;
  // The browser behind the page as the host last reported it: while it recovers the spinner
  // shows over the dimmed page; while the surface shows its notice (unresponsive, failed) the
  // notice has the middle.
  webview::BrowserState browserState = webview::BrowserState::running;
  // Why the host could not create the web view, while the page offers to try again.
  std::optional<std::string> startFailure;

  int buildCount = 0;
  int rebuildRequests = 0;

 private:
  // The layers, bottom to top. Made by the first build; the constant parts are never remade.
  struct Layers {
    webview::Webview* surface = nullptr;
    SurfaceCorner* corners[4] = {};
    TitleBadge* badge = nullptr;
    FloatingActionButton* backButton = nullptr;
    FloatingActionButton* refreshButton = nullptr;
    ProgressSpinner* spinner = nullptr;
  };

  async::Future<void> _initWebView();
  // Runs the start-up sequence again from the failure notice; calls `done` once it is over.
  void tryStartingAgain(const std::function<void()>& done);
  void onLoadingState(webview::LoadingState state);
  void createLayers();

  WebViewPage& page_;
  Layers layers_;
  bool rebuildScheduled_ = false;
  async::StreamSubscription loadingStateSubscription_;
  async::StreamSubscription browserStateSubscription_;
  // Lets the start-up sequence notice, after each wait, that the page has gone (tests tear
  // pages down; in the app the page lives as long as the process).
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace portal
