#include "host/webview/page_events.h"

#include "host/webview/security_notice.h"
#include "host/webview/text_limits.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/webview/browser_ui_replies.h"
#include "host/webview/net_error_status.h"
#include "host/webview/origin.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::Value;

namespace {

// Ids kept to recognise main-document requests and errors already reported.
constexpr std::size_t kRememberedIds = 16;

void remember(std::deque<std::string>& ids, std::string id) {
  if (ids.size() == kRememberedIds) ids.pop_front();
  ids.push_back(std::move(id));
}

bool contains(const std::deque<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The URL the frame shows: for an error page, the one that could not be loaded.
std::string displayedUrl(const Json& frame) {
  const std::string unreachable = frame.value("unreachableUrl", "");
  if (!unreachable.empty()) return unreachable;
  return frame.value("url", "") + frame.value("urlFragment", "");
}

}  // namespace

PageEvents::PageEvents(ViewContext& view, Links links) : view_(view), links_(std::move(links)) {}

void PageEvents::onFrameNavigated(const Json& params) {
  const Json& frame = params.value("frame", Json::object());
  if (!view_.isMainFrame(frame.value("id", ""))) return;
  documentLoaderId_ = frame.value("loaderId", "");
  navigationPending_ = false;
  lastUrl_ = displayedUrl(frame);
  failedUrl_ = frame.value("unreachableUrl", "");
  if (failedUrl_.empty()) {
    securityFailure_ = false;
    holdForNotice(false);
  } else if (securityFailure_) {
    holdForNotice(true);
    showSecurityNotice();
  }
  // A new document ends element full screen without telling the old one's listeners.
  setFullScreen(false);
  view_.emit(protocol::event::kUrlChanged, cutUtf8(displayedUrl(frame), kMaxUrlBytes));
  refreshHistory();
}

void PageEvents::onNavigatedWithinDocument(const Json& params) {
  if (!view_.isMainFrame(params.value("frameId", ""))) return;
  lastUrl_ = params.value("url", "");
  view_.emit(protocol::event::kUrlChanged, cutUtf8(lastUrl_, kMaxUrlBytes));
  refreshHistory();
}

void PageEvents::onFrameStartedNavigating(const Json& params) {
  if (!view_.isMainFrame(params.value("frameId", ""))) return;
  const std::string type = params.value("navigationType", "");
  if (type == "sameDocument" || type == "historySameDocument") return;
  navigationPending_ = true;
  setLoading(true);
}

void PageEvents::onFrameStartedLoading(const Json& params) {
  if (view_.isMainFrame(params.value("frameId", ""))) setLoading(true);
}

void PageEvents::onFrameStoppedLoading(const Json& params) {
  if (!view_.isMainFrame(params.value("frameId", ""))) return;
  navigationPending_ = false;
  setLoading(false);
  if (historyWanted_) refreshHistory();
}

void PageEvents::onLifecycleEvent(const Json& params) {
  if (!view_.isMainFrame(params.value("frameId", ""))) return;
  const std::string name = params.value("name", "");
  // A late event of the document before is no news about this one.
  if (params.value("loaderId", documentLoaderId_) != documentLoaderId_) return;
  if (name == "load") {
    if (view_.config.mainFrameLoaded) view_.config.mainFrameLoaded();
    // The document being left loaded: the next one is still on its way.
    if (!navigationPending_) setLoading(false);
    if (historyWanted_) refreshHistory();
  }
  // A new document under a pointer that has not moved may want another cursor.
  if (name == "DOMContentLoaded" || name == "load") links_.contentChanged();
}

void PageEvents::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  view_.emit(protocol::event::kLoadingStateChanged, std::int64_t{loading ? 1 : 2});
  links_.loadingChanged(loading);
}

void PageEvents::onRequestWillBeSent(const Json& params) {
  // A main-frame navigation request carries the navigation's loader id as its request id.
  if (params.value("type", "") != "Document" || !view_.isMainFrame(params.value("frameId", ""))) {
    return;
  }
  const std::string requestId = params.value("requestId", "");
  if (requestId == params.value("loaderId", "") && !contains(mainDocumentRequests_, requestId)) {
    remember(mainDocumentRequests_, requestId);
  }
  // Until the server has answered, the navigation may still fail on its certificate, and the
  // browser's warning page would be drawn before the notice replaces it.
  if (contains(mainDocumentRequests_, requestId)) holdForNotice(true);
}

void PageEvents::onRequestPaused(const Json& params) {
  // Every request waits for the host before it is sent: the hold starts before the connection
  // that may fail, whatever the browser does meanwhile.
  if (params.value("resourceType", "") == "Document" &&
      view_.isMainFrame(params.value("frameId", ""))) {
    holdForNotice(true);
  }
}

void PageEvents::onResponseReceived(const Json& params) {
  if (contains(mainDocumentRequests_, params.value("requestId", ""))) holdForNotice(false);
}

void PageEvents::onNavigationStopped() {
  if (!securityFailure_) holdForNotice(false);
}

void PageEvents::onLoadingFailed(const Json& params) {
  const std::string requestId = params.value("requestId", "");
  if (!contains(mainDocumentRequests_, requestId)) return;
  reportLoadError(requestId, params.value("errorText", ""));
}

// Page.navigate's reply and Network.loadingFailed both tell of the same failure.
void PageEvents::reportLoadError(const std::string& loaderId, const std::string& errorText) {
  if (!loaderId.empty()) {
    if (contains(reportedLoadErrors_, loaderId)) return;
    remember(reportedLoadErrors_, loaderId);
  }
  // The browser's error page comes before or after this report; whichever is second shows it.
  securityFailure_ = isSecurityFailure(errorText);
  // Another failure's page is the browser's plain error page: nothing to keep from the user.
  if (!securityFailure_) holdForNotice(false);
  if (securityFailure_) holdForNotice(true);  // until the notice is painted
  if (securityFailure_ && !failedUrl_.empty()) showSecurityNotice();
  view_.emit(protocol::event::kOnLoadError,
             static_cast<std::int64_t>(webErrorStatusFromNetError(errorText)));
}

void PageEvents::showSecurityNotice() {
  view_.session->send(
      "Page.setDocumentContent",
      Json{{"frameId", view_.targetId}, {"html", securityNoticeDocument(failedUrl_)}},
      [weak = view_.weakRef(this)](base::Result<Json>) {
        auto self = weak.lock();
        if (!self) return;
        // The frames follow the page again once the notice has been painted: two animation
        // frames after it was set.
        self->view_.session->send(
            "Runtime.evaluate",
            Json{
                {"expression",
                 "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))"},
                {"awaitPromise", true},
                {"silent", true}},
            [weak](base::Result<Json>) {
              if (auto self = weak.lock()) self->holdForNotice(false);
            });
      });
}

// How long the frames wait at most: a slow server, or a navigation that ends in no page, must not
// leave them still for long.
constexpr std::chrono::seconds kNoticeHoldLimit{3};

void PageEvents::holdForNotice(bool held) {
  if (!held && !heldForNotice_) return;
  // A hold asked for again starts its limit anew: each step (the request, the failure, the
  // notice) gets its own time, so that a busy machine does not let the warning through between.
  if (held != heldForNotice_) links_.holdFrames(held);
  heldForNotice_ = held;
  if (!held || !view_.connection) return;
  view_.connection->runner()->postDelayed(kNoticeHoldLimit,
                                          [weak = view_.weakRef(this), hold = ++holdCount_] {
                                            auto self = weak.lock();
                                            if (self && self->holdCount_ == hold)
                                              self->holdForNotice(false);
                                          });
}

void PageEvents::refreshHistory() {
  if (historyInFlight_) {
    historyWanted_ = true;
    return;
  }
  historyInFlight_ = true;
  historyWanted_ = false;
  view_.session->send(
      "Page.getNavigationHistory", Json::object(),
      [weak = view_.weakRef(this)](base::Result<Json> history) {
        auto self = weak.lock();
        if (!self || self->view_.lifecycle.closed()) return;
        self->historyInFlight_ = false;
        if (!history) {
          // While a navigation swaps the page's renderer the page briefly refuses; ask
          // again when it has stopped loading.
          if (history.error().code != base::ErrorCode::kClosed) self->historyWanted_ = true;
          return;
        }
        const int current = history->value("currentIndex", 0);
        const int count = static_cast<int>(history->value("entries", Json::array()).size());
        self->view_.emit(protocol::event::kHistoryChanged,
                         Value(messaging::Map{{"canGoBack", current > 0},
                                              {"canGoForward", current + 1 < count}}));
        if (self->historyWanted_) self->refreshHistory();
      });
}

void PageEvents::onSecurityStateChanged(const Json& params) {
  const std::string state =
      params.value("visibleSecurityState", Json::object()).value("securityState", "unknown");
  if (securityState_ == state) return;
  securityState_ = state;
  view_.emit(protocol::event::kSecurityStateChanged, state);
}

void PageEvents::onExecutionContextCreated(const Json& params) {
  const Json& context = params.value("context", Json::object());
  const Json& aux = context.value("auxData", Json::object());
  ExecutionContext entry;
  entry.frameId = aux.value("frameId", "");
  entry.origin = context.value("origin", "");
  entry.uniqueId = context.value("uniqueId", "");
  entry.isMainWorld = aux.value("isDefault", false);
  entry.worldName = context.value("name", "");
  contexts_[context.value("id", 0)] = std::move(entry);
}

void PageEvents::onExecutionContextDestroyed(const Json& params) {
  contexts_.erase(params.value("executionContextId", 0));
}

void PageEvents::onExecutionContextsCleared() { contexts_.clear(); }

void PageEvents::onBindingCalled(const Json& params) {
  const auto context = contexts_.find(params.value("executionContextId", 0));
  if (context == contexts_.end()) return;
  const std::string name = params.value("name", "");
  const std::string payload = params.value("payload", "");
  if (!context->second.isMainWorld) {
    if (context->second.worldName != kHostWorldName) return;
    if (name == view_.bindings.title && view_.isMainFrame(context->second.frameId)) {
      setTitle(payload);
    } else if (name == view_.bindings.focusReport && links_.focusReported) {
      links_.focusReported(payload);
    }
    return;
  }
  if (name == view_.bindings.message) {
    onWebMessage(context->second, payload);
  } else if (name == view_.bindings.fullScreen) {
    onFullScreenChange(context->second, payload);
  } else if (name == view_.bindings.permission) {
    links_.permissionRequested(context->second, payload);
  } else if (name == view_.bindings.clipboard) {
    if (view_.isMainFrame(context->second.frameId)) links_.copied(payload);
  } else if (name == view_.bindings.print) {
    if (view_.isMainFrame(context->second.frameId)) links_.printRequested();
  } else if (name == view_.bindings.externalLink) {
    links_.externalLinkClicked(payload);
  } else if (name == view_.bindings.contextMenu) {
    view_.emit(protocol::event::kContextMenuRequested, Value());
  }
}

void PageEvents::onWebMessage(const ExecutionContext& context, const std::string& payload) {
  if (!view_.isMainFrame(context.frameId)) return;
  const std::string origin = normalizeOrigin(context.origin);
  const auto& trusted = view_.config.trustedOrigins;
  if (std::find(trusted.begin(), trusted.end(), origin) == trusted.end()) return;
  if (payload.size() > kMaxMessageBytes) {
    std::fprintf(stderr, "tavrin-portal: a message of %zu bytes from the page was dropped\n",
                 payload.size());
    return;
  }
  if (!Json::accept(payload)) return;
  view_.emit(protocol::event::kWebMessageReceived, payload);
}

void PageEvents::onFullScreenChange(const ExecutionContext& context, const std::string& payload) {
  if (!view_.isMainFrame(context.frameId) || (payload != "true" && payload != "false")) return;
  setFullScreen(payload == "true");
}

void PageEvents::setFullScreen(bool fullScreen) {
  if (fullScreen == fullScreen_) return;
  fullScreen_ = fullScreen;
  view_.emit(protocol::event::kContainsFullScreenElementChanged, fullScreen);
}

void PageEvents::onTargetInfoChanged(const Json& targetInfo) {
  // At each commit the browser names the page after its URL until the document has a title.
  setTitle(targetInfo.value("title", ""));
}

void PageEvents::onDocumentOpened(const Json& params) {
  if (!view_.isMainFrame(params.value("frame", Json::object()).value("id", ""))) return;
  // Arrives behind the writer's script, which writes and closes the document in one go.
  view_.session->send(
      "Runtime.evaluate",
      Json{{"expression", "document.title"}, {"returnByValue", true}, {"silent", true}},
      [weak = view_.weakRef(this)](base::Result<Json> reply) {
        auto self = weak.lock();
        if (!self || !reply) return;
        const Json::json_pointer valuePath("/result/value");
        if (reply->contains(valuePath) && reply->at(valuePath).is_string()) {
          const std::string title = reply->at(valuePath).get<std::string>();
          if (!title.empty()) self->setTitle(title);
        }
      });
}

void PageEvents::setTitle(const std::string& fullTitle) {
  const std::string title = cutUtf8(fullTitle, kMaxTitleBytes);
  if (title_ == title) return;
  title_ = title;
  view_.emit(protocol::event::kTitleChanged, title);
}

const ExecutionContext* PageEvents::hostWorld() const {
  const ExecutionContext* world = nullptr;
  for (const auto& [id, context] : contexts_) {
    if (context.worldName == kHostWorldName && view_.isMainFrame(context.frameId)) world = &context;
  }
  return world;
}

std::string PageEvents::documentWebOrigin() const {
  std::string own;
  for (const auto& [id, context] : contexts_) {
    if (context.isMainWorld && view_.isMainFrame(context.frameId)) own = webOrigin(context.origin);
  }
  return own;
}

bool PageEvents::showsFrame(const std::string& frameId) const {
  if (view_.isMainFrame(frameId)) return true;
  for (const auto& [id, context] : contexts_) {
    if (context.frameId == frameId) return true;
  }
  return false;
}

// A new page: nothing the UI was told about the old document's loading, history or full screen
// still holds.
void PageEvents::reset() {
  holdForNotice(false);
  contexts_.clear();
  loading_ = false;
  navigationPending_ = false;
  documentLoaderId_.clear();
  mainDocumentRequests_.clear();
  historyInFlight_ = false;
  historyWanted_ = false;
  setFullScreen(false);
}

}  // namespace host
