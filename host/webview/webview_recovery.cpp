// The view's part in crash recovery: the last URL again after a renderer crash, a new page in a
// new browser for the same texture and channels. What the UI's commands do meanwhile is the
// lifecycle's (page_lifecycle.h).

#include "host/webview/channel_arguments.h"
#include "host/webview/devtools_calls.h"
#include "host/webview/devtools_input_sink.h"
#include "host/webview/url_policy.h"
#include "host/webview/webview_instance.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

void WebviewInstance::keepSize(const Value& arguments) {
  surface_ = parseSurfaceSize(arguments);
  // A display's browser starts with the surface's scale factor: it learns of it now rather
  // than start again once the page is back.
  if (servedByProvider_ && frames_ && surface_) {
    frames_->setSurface(surface_->width, surface_->height, surface_->scale);
  }
}

void WebviewInstance::restart(Respond respond) {
  if (!config_.restartBrowser) return respond(MethodResult::notImplemented());
  config_.restartBrowser(std::move(respond));
}

void WebviewInstance::enterRecovering() { lifecycle_.recovering(); }

void WebviewInstance::enterFailed(const std::string& why) { lifecycle_.failed(why); }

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
  if (!lifecycle_.rendererCrashed()) return;
  ++attachGeneration_;
  resetPageState();
  // The session outlives the renderer; the screencast does not.
  startFrames();
  restorePageState();
  navigateAfterRecovery();
}

void WebviewInstance::detachFromBrowser() {
  if (lifecycle_.closed()) return;
  ++attachGeneration_;  // a reattach under way is for a browser that is gone too
  lifecycle_.browserGone();
  if (frames_) frames_->stop();
  resetPageState();
}

void WebviewInstance::reattach(std::shared_ptr<DevToolsConnection> connection,
                               std::function<void(const CdpError* error)> done) {
  if (lifecycle_.closed()) return;
  const std::uint64_t generation = ++attachGeneration_;
  auto weak = weak_from_this();
  const bool served = providerWillServe(config_, servedByProvider_);
  createPage(
      connection, pageParams(config_, served),
      [weak, generation, connection, done, served](
          std::string targetId, std::shared_ptr<DevToolsSession> session, const CdpError* error) {
        auto self = weak.lock();
        if (!self || self->lifecycle_.closed() || self->attachGeneration_ != generation) {
          if (session) connection->send("Target.closeTarget", Json{{"targetId", targetId}});
          return;
        }
        if (error != nullptr) return done(error);
        self->connection_ = connection;
        self->targetId_ = std::move(targetId);
        self->session_ = session;
        self->input_ = std::make_unique<DevToolsInputSink>(session);
        self->lifecycle_.pageAttached();
        self->enginePopups_ = served;
        self->subscribeToPage();
        sendAll(*session, self->pagePreparation(), [weak, generation, done](const CdpError* error) {
          auto self = weak.lock();
          if (!self || self->lifecycle_.closed() || self->attachGeneration_ != generation) return;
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
  PageLifecycle::RecoveryNavigation navigation = lifecycle_.takeRecoveryNavigation();
  std::string url = navigation.url.value_or(lastUrl_);
  if (url.empty() || !whyUrlIsRefused(url).empty()) url = "about:blank";
  session_->send(
      "Page.navigate", Json{{"url", url}},
      [weak = weak_from_this(), generation = attachGeneration_,
       replies = std::move(navigation.replies),
       blank = url == "about:blank"](const Json* result, const CdpError* error) {
        for (const Respond& reply : replies) {
          reply(error != nullptr ? resultForDevToolsError(*error) : MethodResult::success());
        }
        auto self = weak.lock();
        if (!self || self->lifecycle_.closed() || self->attachGeneration_ != generation ||
            !self->lifecycle_.reloadPending()) {
          return;
        }
        if (error != nullptr) {
          // The page stays as it is, but it works; a lost browser is the host's business.
          if (error->code == kConnectionClosed) return;
          self->lifecycle_.reloadFinished();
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
        self->lifecycle_.reloadFinished();
      });
  for (PageLifecycle::DeferredCall& deferred : lifecycle_.reloadSent()) {
    handleCall(std::move(deferred.call), deferred.respond);
  }
}

}  // namespace host
