// The view's part in crash recovery: the last URL again after a renderer crash, a new page in a
// new browser for the same texture and channels, and what the UI's commands do meanwhile.
//
// While the page is not there, input is dropped (it was aimed at a page that is gone), the size
// is kept for the new page, "reload" and "goBack" succeed at once (the page reloads anyway; a new
// browser has no history), "loadUrl" changes the URL the page comes back with and is answered by
// that navigation, and any other command waits and runs once the new page navigates. When the
// host gives up, waiting commands and later ones fail with "browser-unavailable".

#include <unordered_set>

#include "host/input/devtools_input_sink.h"
#include "host/webview/channel_arguments.h"
#include "host/webview/devtools_calls.h"
#include "host/webview/url_policy.h"
#include "host/webview/webview_instance.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

// Commands kept while the page is away; a UI that sends more is not waiting for answers.
constexpr std::size_t kMaxDeferredCalls = 64;

bool isInput(const std::string& method) {
  namespace m = protocol::method;
  static const std::unordered_set<std::string> kInput{
      m::kSetCursorPos, m::kSetPointerUpdate,  m::kSetPointerButton, m::kSetScrollDelta,
      m::kKeyEvent,     m::kImeSetComposition, m::kImeCommitText,    m::kDragEvent};
  return kInput.count(method) != 0;
}

// Input the dying browser took with it counts as dropped, like input while the page is away.
messaging::MethodChannel::ResultCallback droppedIfTheBrowserGoes(
    messaging::MethodChannel::ResultCallback respond) {
  return [respond = std::move(respond)](MethodResult result) {
    if (result.kind == MethodResult::Kind::Error &&
        result.errorCode == protocol::error_code::kBrowserClosed) {
      result = MethodResult::success();
    }
    respond(std::move(result));
  };
}

}  // namespace

bool WebviewInstance::admitCall(messaging::MethodCall& call, Respond& respond) {
  namespace m = protocol::method;
  if (call.method == m::kRestart) return true;
  const bool failed = browserState_ == BrowserState::kFailed;
  const bool pageAway = !pageReady_ || browserGone_ || connection_->isClosed();
  if (!failed && !pageAway) {
    if (isInput(call.method)) respond = droppedIfTheBrowserGoes(std::move(respond));
    return true;
  }
  if (isInput(call.method)) {
    respond(MethodResult::success());
    return false;
  }
  if (call.method == m::kSetSize) {
    surface_ = parseSurfaceSize(call.arguments);
    // A display's browser starts with the surface's scale factor: it learns of it now rather
    // than start again once the page is back.
    if (servedByProvider_ && frames_ && surface_) {
      frames_->setSurface(surface_->width, surface_->height, surface_->scale);
    }
    respond(MethodResult::success());
    return false;
  }
  if (failed) {
    respond(MethodResult::error(protocol::error_code::kBrowserUnavailable,
                                "the browser kept failing; \"restart\" starts it again"));
    return false;
  }
  if (call.method == m::kReload || call.method == m::kGoBack) {
    respond(MethodResult::success());
    return false;
  }
  if (call.method == m::kLoadUrl) {
    const auto* url = call.arguments.getIf<std::string>();
    if (url == nullptr) throw ArgumentError("loadUrl takes the URL as text");
    if (std::string why = whyUrlIsRefused(*url); !why.empty()) {
      respond(MethodResult::error(protocol::error_code::kInvalidUrl, why));
      return false;
    }
    urlAfterRecovery_ = *url;
    navigationReplies_.push_back(std::move(respond));
    return false;
  }
  if (deferredCalls_.size() >= kMaxDeferredCalls) {
    respond(MethodResult::error(protocol::error_code::kBrowserUnavailable,
                                "the browser is starting again"));
    return false;
  }
  deferredCalls_.push_back(DeferredCall{std::move(call), std::move(respond)});
  return false;
}

void WebviewInstance::restart(Respond respond) {
  if (!config_.restartBrowser) return respond(MethodResult::notImplemented());
  config_.restartBrowser(std::move(respond));
}

void WebviewInstance::setBrowserState(BrowserState state) {
  if (browserState_ == state) return;
  browserState_ = state;
  const char* name = protocol::browser_state::kRunning;
  if (state == BrowserState::kRecovering) name = protocol::browser_state::kRecovering;
  if (state == BrowserState::kFailed) name = protocol::browser_state::kFailed;
  emit(protocol::event::kBrowserStateChanged, std::string(name));
}

void WebviewInstance::enterRecovering() {
  if (closed_) return;
  setBrowserState(BrowserState::kRecovering);
}

void WebviewInstance::enterFailed(const std::string& why) {
  if (closed_) return;
  awaitingReload_ = false;
  setBrowserState(BrowserState::kFailed);
  answerWaiting(MethodResult::error(protocol::error_code::kBrowserUnavailable, why));
}

void WebviewInstance::answerWaiting(const MethodResult& result) {
  auto calls = std::move(deferredCalls_);
  auto replies = std::move(navigationReplies_);
  deferredCalls_.clear();
  navigationReplies_.clear();
  urlAfterRecovery_.reset();
  for (DeferredCall& deferred : calls) deferred.respond(result);
  for (Respond& reply : replies) reply(result);
}

// The provider's frames and input if it serves this view (it serves one view; later views, while
// it is taken, use the screencast), else the screencast and DevTools input.
void WebviewInstance::startFrames() {
  if (frames_) frames_->stop();
  frames_.reset();  // gives up the provider's claim, if any, before claiming again
  servedByProvider_ = false;
  if (config_.frameProvider) {
    ProvidedView provided = config_.frameProvider->claim(session_, *config_.registry, textureId_);
    if (provided.frames) {
      frames_ = std::move(provided.frames);
      input_ = std::move(provided.input);
      servedByProvider_ = true;
    }
  }
  if (!frames_) {
    frames_ = makeScreencastSource(session_, *config_.registry, textureId_);
    input_ = std::make_unique<DevToolsInputSink>(session_);
  }
  frames_->start();
}

void WebviewInstance::restorePageState() {
  if (zoom_.factor != 1.0) frames_->setZoom(zoom_.factor);
  if (surface_) frames_->setSurface(surface_->width, surface_->height, surface_->scale);
}

// What the UI was told about the old document no longer holds for the next one; input state is
// started afresh, as the new page has no key or button down.
void WebviewInstance::resetPageState() {
  contexts_.clear();
  loading_ = false;
  documentLoaderId_.clear();
  mainDocumentRequests_.clear();
  historyInFlight_ = false;
  historyWanted_ = false;
  probeInFlight_ = false;
  probeAgain_ = false;
  if (fullScreen_) {
    fullScreen_ = false;
    emit(protocol::event::kContainsFullScreenElementChanged, false);
  }
  mouse_ = MouseState{};
  touches_ = TouchTracker{};
  keyModifiers_ = 0;
  cursorKnown_ = false;
  // A dialog, file chooser or sign-in of the page that went away gets no answer from the UI.
  endBrowserUiRequests();
}

void WebviewInstance::recoverRenderer() {
  if (closed_ || browserGone_) return;
  ++attachGeneration_;
  pageReady_ = false;
  enterRecovering();
  resetPageState();
  // The session outlives the renderer; the screencast does not.
  startFrames();
  restorePageState();
  navigateAfterRecovery();
}

void WebviewInstance::detachFromBrowser() {
  if (closed_) return;
  ++attachGeneration_;  // a reattach under way is for a browser that is gone too
  browserGone_ = true;
  pageReady_ = false;
  if (frames_) frames_->stop();
  resetPageState();
}

void WebviewInstance::reattach(std::shared_ptr<DevToolsConnection> connection,
                               std::function<void(const CdpError* error)> done) {
  if (closed_) return;
  const std::uint64_t generation = ++attachGeneration_;
  auto weak = weak_from_this();
  const bool served = providerWillServe(config_, servedByProvider_);
  createPage(
      connection, pageParams(config_, served),
      [weak, generation, connection, done, served](
          std::string targetId, std::shared_ptr<DevToolsSession> session, const CdpError* error) {
        auto self = weak.lock();
        if (!self || self->closed_ || self->attachGeneration_ != generation) {
          if (session) connection->send("Target.closeTarget", Json{{"targetId", targetId}});
          return;
        }
        if (error != nullptr) return done(error);
        self->connection_ = connection;
        self->targetId_ = std::move(targetId);
        self->session_ = session;
        self->input_ = std::make_unique<DevToolsInputSink>(session);
        self->browserGone_ = false;  // the page is there, though not ready for commands yet
        self->enginePopups_ = served;
        self->subscribeToPage();
        sendAll(*session, self->pagePreparation(), [weak, generation, done](const CdpError* error) {
          auto self = weak.lock();
          if (!self || self->closed_ || self->attachGeneration_ != generation) return;
          if (error != nullptr) return done(error);
          self->startFrames();
          self->restorePageState();
          self->navigateAfterRecovery();
          done(nullptr);
        });
      });
}

// The last URL again (or the one a loadUrl asked for meanwhile); commands go to the page from
// here on: on the same session they arrive behind this navigation.
void WebviewInstance::navigateAfterRecovery() {
  std::string url = urlAfterRecovery_.value_or(lastUrl_);
  urlAfterRecovery_.reset();
  if (url.empty() || !whyUrlIsRefused(url).empty()) url = "about:blank";
  awaitingReload_ = true;
  reloadStarted_ = false;
  auto replies = std::move(navigationReplies_);
  navigationReplies_.clear();
  session_->send(
      "Page.navigate", Json{{"url", url}},
      [weak = weak_from_this(), generation = attachGeneration_, replies = std::move(replies),
       blank = url == "about:blank"](const Json* result, const CdpError* error) {
        for (const Respond& reply : replies) {
          reply(error != nullptr ? resultForDevToolsError(*error) : MethodResult::success());
        }
        auto self = weak.lock();
        if (!self || self->closed_ || self->attachGeneration_ != generation ||
            !self->awaitingReload_) {
          return;
        }
        if (error != nullptr) {
          // The page stays as it is, but it works; a lost browser is the host's business.
          if (error->code == kConnectionClosed) return;
          self->reloadStarted_ = true;
          self->onRecoveryLoading(false);
          return;
        }
        const std::string errorText = result->value("errorText", "");
        if (!errorText.empty()) {
          self->reportLoadError(result->value("loaderId", ""), errorText);
        } else if (blank) {
          // about:blank starts loading but never reports that it stopped; it is there already.
          self->setLoading(false);
        } else {
          return;  // the load's end says when the page is back
        }
        self->reloadStarted_ = true;
        self->onRecoveryLoading(false);
      });
  pageReady_ = true;
  auto calls = std::move(deferredCalls_);
  deferredCalls_.clear();
  for (DeferredCall& deferred : calls) handleCall(std::move(deferred.call), deferred.respond);
}

void WebviewInstance::onRecoveryLoading(bool loading) {
  if (!awaitingReload_) return;
  if (loading) {
    reloadStarted_ = true;
    return;
  }
  // A stop before the recovery navigation started belongs to the document that crashed.
  if (!reloadStarted_) return;
  awaitingReload_ = false;
  setBrowserState(BrowserState::kRunning);
}

}  // namespace host
