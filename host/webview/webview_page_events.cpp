// DevTools events of the page turned into the UI's events.

#include <algorithm>

#include "host/webview/net_error_status.h"
#include "host/webview/origin.h"
#include "host/webview/webview_instance.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::Value;

namespace {

// Ids kept to recognise main-document requests and errors already reported.
constexpr std::size_t kRememberedIds = 16;

// Works as a bounded queue: with 16 ids held, adding one more drops the oldest, so a long-lived
// view does not pile them up. It does not look for duplicates; both callers check with contains()
// first.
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
  // The protocol reports the fragment apart from the URL, so "/report" and "#page2" are joined
  // here to give what an address bar would show.
  return frame.value("url", "") + frame.value("urlFragment", "");
}

}  // namespace

// Takes in a newly committed main document. The loader id stored here is what onLifecycleEvent
// compares against to tell this document's events from those of the one before; subframes are
// ignored.
void WebviewInstance::onFrameNavigated(const Json& params) {
  // value() returns a copy; binding it to a const reference keeps that temporary alive until the
  // function ends.
  const Json& frame = params.value("frame", Json::object());
  if (!isMainFrame(frame.value("id", ""))) return;
  documentLoaderId_ = frame.value("loaderId", "");
  lastUrl_ = displayedUrl(frame);
  // A new document ends element full screen without telling the old one's listeners.
  if (fullScreen_) {
    // onFullScreenChange drops reports that match this flag. Left true, it would swallow the new
    // document's first entry into full screen.
    fullScreen_ = false;
    emit(protocol::event::kContainsFullScreenElementChanged, false);
  }
  emit(protocol::event::kUrlChanged, displayedUrl(frame));
  refreshHistory();
}

// The document stays the same here (a fragment change or history.pushState), so the loader id and
// the full-screen flag are left alone.
void WebviewInstance::onNavigatedWithinDocument(const Json& params) {
  if (!isMainFrame(params.value("frameId", ""))) return;
  lastUrl_ = params.value("url", "");
  emit(protocol::event::kUrlChanged, lastUrl_);
  refreshHistory();
}

void WebviewInstance::onFrameStartedLoading(const Json& params) {
  if (isMainFrame(params.value("frameId", ""))) setLoading(true);
}

void WebviewInstance::onFrameStoppedLoading(const Json& params) {
  if (!isMainFrame(params.value("frameId", ""))) return;
  setLoading(false);
  // Still set when an earlier history query was refused during the navigation; the page has
  // settled now, so it is asked again.
  if (historyWanted_) refreshHistory();
}

// An event without a loaderId takes the current one as its default and so passes the check for
// late events.
void WebviewInstance::onLifecycleEvent(const Json& params) {
  if (!isMainFrame(params.value("frameId", ""))) return;
  const std::string name = params.value("name", "");
  // A late event of the document before is no news about this one.
  if (params.value("loaderId", documentLoaderId_) != documentLoaderId_) return;
  if (name == "load") {
    if (config_.mainFrameLoaded) config_.mainFrameLoaded();
    // onFrameStoppedLoading reports the end of loading too. Whichever comes first emits the event;
    // the other finds loading_ already false and does nothing.
    setLoading(false);
    if (historyWanted_) refreshHistory();
  }
  // A new document under a pointer that has not moved may want another cursor.
  if (name == "DOMContentLoaded" || name == "load") probeCursor();
}

// Lets just changes through, so several sources may report the same state. The UI gets 1 for
// loading and 2 for finished, and recovery is told after the UI.
void WebviewInstance::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  emit(protocol::event::kLoadingStateChanged, std::int64_t{loading ? 1 : 2});
  onRecoveryLoading(loading);
}

void WebviewInstance::onRequestWillBeSent(const Json& params) {
  // A main-frame navigation request carries the navigation's loader id as its request id.
  if (params.value("type", "") != "Document" || !isMainFrame(params.value("frameId", ""))) return;
  const std::string requestId = params.value("requestId", "");
  // A redirect announces the same request id again; the contains() check keeps such repeats from
  // pushing older ids out of the queue.
  if (requestId == params.value("loaderId", "") && !contains(mainDocumentRequests_, requestId)) {
    remember(mainDocumentRequests_, requestId);
  }
}

// Network failures arrive for every kind of resource. Just those whose id onRequestWillBeSent
// recorded go on, so a missing image is not reported as a failed page.
void WebviewInstance::onLoadingFailed(const Json& params) {
  const std::string requestId = params.value("requestId", "");
  if (!contains(mainDocumentRequests_, requestId)) return;
  reportLoadError(requestId, params.value("errorText", ""));
}

// Page.navigate's reply and Network.loadingFailed both tell of the same failure.
void WebviewInstance::reportLoadError(const std::string& loaderId, const std::string& errorText) {
  // The first report for a loader id wins: if the navigate reply brings "A" and loadingFailed then
  // brings "A" again, the second returns without an event. Without an id the two cannot be
  // matched, so the error is emitted each time.
  if (!loaderId.empty()) {
    if (contains(reportedLoadErrors_, loaderId)) return;
    remember(reportedLoadErrors_, loaderId);
  }
  emit(protocol::event::kOnLoadError,
       static_cast<std::int64_t>(webErrorStatusFromNetError(errorText)));
}

// Keeps at most one history query in flight. Calls made meanwhile just set historyWanted_, so five
// navigations during one query cost one further query, sent by the reply handler.
void WebviewInstance::refreshHistory() {
  if (historyInFlight_) {
    historyWanted_ = true;
    return;
  }
  historyInFlight_ = true;
  // Cleared before sending, so that if it is set when the reply comes, something changed after
  // this query was asked.
  historyWanted_ = false;
  session_->send("Page.getNavigationHistory", Json::object(),
                 [weak = weak_from_this()](const Json* history, const CdpError* error) {
                   // The reply can arrive after the view is destroyed or closed, hence the weak
                   // pointer and the closed_ check.
                   auto self = weak.lock();
                   if (!self || self->closed_) return;
                   // Released before the error is looked at; otherwise one failed query would
                   // block all later ones.
                   self->historyInFlight_ = false;
                   if (error != nullptr) {
                     // While a navigation swaps the page's renderer the page briefly refuses; ask
                     // again when it has stopped loading.
                     if (error->code != kConnectionClosed) self->historyWanted_ = true;
                     return;
                   }
                   // With three entries and currentIndex 2, going back is possible and forward is
                   // not (2 + 1 < 3 is false). A single entry gives false for both.
                   const int current = history->value("currentIndex", 0);
                   const int count =
                       static_cast<int>(history->value("entries", Json::array()).size());
                   self->emit(protocol::event::kHistoryChanged,
                              Value(messaging::Map{{"canGoBack", current > 0},
                                                   {"canGoForward", current + 1 < count}}));
                   if (self->historyWanted_) self->refreshHistory();
                 });
}

// A missing state counts as "unknown", and a state equal to the last one emitted is not sent
// again.
void WebviewInstance::onSecurityStateChanged(const Json& params) {
  const std::string state =
      params.value("visibleSecurityState", Json::object()).value("securityState", "unknown");
  if (securityState_ == state) return;
  securityState_ = state;
  emit(protocol::event::kSecurityStateChanged, state);
}

// Fills the table that later calls rely on: onBindingCalled looks up the caller's frame, origin
// and world here, and probeCursor finds the context to evaluate in.
void WebviewInstance::onExecutionContextCreated(const Json& params) {
  const Json& context = params.value("context", Json::object());
  const Json& aux = context.value("auxData", Json::object());
  ExecutionContext entry;
  entry.frameId = aux.value("frameId", "");
  entry.origin = context.value("origin", "");
  entry.uniqueId = context.value("uniqueId", "");
  entry.isMainWorld = aux.value("isDefault", false);
  entry.worldName = context.value("name", "");
  // Assignment replaces whatever an earlier context left under the same id.
  contexts_[context.value("id", 0)] = std::move(entry);
}

void WebviewInstance::onExecutionContextDestroyed(const Json& params) {
  contexts_.erase(params.value("executionContextId", 0));
}

void WebviewInstance::onExecutionContextsCleared() { contexts_.clear(); }

// Routes a call from page script or the host's own script to its handler, using what contexts_
// recorded about the caller rather than anything the payload claims.
void WebviewInstance::onBindingCalled(const Json& params) {
  const auto context = contexts_.find(params.value("executionContextId", 0));
  // Without a recorded context neither the frame nor the origin is known, so the call is dropped.
  if (context == contexts_.end()) return;
  const std::string name = params.value("name", "");
  const std::string payload = params.value("payload", "");
  // Calls from outside the main world end in this block whatever their name. The title counts just
  // when it comes from the host's world in the main frame.
  if (!context->second.isMainWorld) {
    if (name == bindings_.title && context->second.worldName == kHostWorldName &&
        isMainFrame(context->second.frameId)) {
      setTitle(payload);
    }
    return;
  }
  if (name == bindings_.message) {
    onWebMessage(context->second, payload);
  } else if (name == bindings_.fullScreen) {
    onFullScreenChange(context->second, payload);
  } else if (name == bindings_.permission) {
    onPermissionRequest(context->second, payload);
  } else if (name == bindings_.clipboard) {
    onClipboardText(payload);
  } else if (name == bindings_.print) {
    onPagePrint();
  }
}

// A message must pass three gates: the main frame, a listed origin, and well-formed JSON. A
// failure at any of them drops it without an answer to the page.
void WebviewInstance::onWebMessage(const ExecutionContext& context, const std::string& payload) {
  if (!isMainFrame(context.frameId)) return;
  const std::string origin = normalizeOrigin(context.origin);
  const auto& trusted = config_.trustedOrigins;
  // This is an exact string comparison against the normalized origin, so the configured entries
  // must be in normalized form to match.
  if (std::find(trusted.begin(), trusted.end(), origin) == trusted.end()) return;
  // The text is checked but not converted; the UI receives the payload as the string the page
  // sent.
  if (!Json::accept(payload)) return;
  emit(protocol::event::kWebMessageReceived, payload);
}

void WebviewInstance::onFullScreenChange(const ExecutionContext& context,
                                         const std::string& payload) {
  // The page can call the binding with any text, so everything but the two exact words is ignored.
  if (!isMainFrame(context.frameId) || (payload != "true" && payload != "false")) return;
  const bool fullScreen = payload == "true";
  if (fullScreen == fullScreen_) return;
  fullScreen_ = fullScreen;
  emit(protocol::event::kContainsFullScreenElementChanged, fullScreen);
}

}  // namespace host
