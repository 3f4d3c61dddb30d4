// The view's part in crash recovery: the last URL again after a renderer crash, a new page in a
// new browser for the same texture and channels. What the UI's commands do meanwhile is the
// lifecycle's (page_lifecycle.h).

#include <utility>

#include "host/webview/devtools_calls.h"
#include "host/webview/url_policy.h"
#include "host/webview/webview_instance.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

void WebviewInstance::restart(Respond respond) {
  if (!view_.config.restartBrowser) return respond(MethodResult::notImplemented());
  view_.config.restartBrowser(std::move(respond));
}

void WebviewInstance::enterRecovering() { lifecycle_.recovering(); }

void WebviewInstance::enterFailed(const std::string& why) { lifecycle_.failed(why); }

// A new page has no key or button down, and a dialog, file chooser or sign-in of the page that
// went away gets no answer from the UI.
void WebviewInstance::resetPageState() {
  dialogOpen_ = false;
  heartbeat_.reset();
  surface_.releaseFrames();
  events_.reset();
  input_.reset();
  prompts_.end();
  frames_.reset();
  accessibility_.pageReplaced();
}

bool WebviewInstance::heldByDialog() const {
  return dialogOpen_ || (view_.config.dialogOpen && view_.config.dialogOpen());
}

// A recovery load is watched too: its page's script may loop before the load ends.
void WebviewInstance::checkPage(std::chrono::milliseconds deadline) {
  if (!lifecycle_.watched() || heldByDialog() || view_.connection->isClosed()) return;
  heartbeat_.beat(deadline);
}

void WebviewInstance::pageSilent() {
  if (view_.config.browserAnswers && !view_.config.browserAnswers()) return;
  // A dialog opened while the question was out: it is asked again once the dialog is answered.
  if (heldByDialog()) return;
  lifecycle_.pageUnresponsive();
}

void WebviewInstance::reloadUnresponsive() {
  if (!lifecycle_.unresponsive() || lifecycle_.closed()) return;
  if (view_.config.reloadUnresponsive) return view_.config.reloadUnresponsive();
  replaceUnresponsivePage();
}

void WebviewInstance::waitForPage(Respond respond) {
  // The next question gets a full deadline of its own.
  lifecycle_.pageResponsive();
  respond(MethodResult::success());
}

void WebviewInstance::replaceUnresponsivePage() {
  if (!lifecycle_.unresponsive() || lifecycle_.closed()) return;
  const std::string stuck = view_.targetId;
  std::shared_ptr<DevToolsConnection> connection = view_.connection;
  lifecycle_.pageReplaced();
  surface_.stop();
  resetPageState();
  auto closeStuck = [connection, stuck, closed = std::make_shared<bool>(false)] {
    if (std::exchange(*closed, true)) return;
    // The browser waits only briefly for a stuck page's unload handlers before it ends the page
    // and its renderer. Not before the new page exists: a display's window, whose last page
    // this is, would go with it.
    connection->send("Target.closeTarget", Json{{"targetId", stuck}});
  };
  reattach(
      connection,
      [weak = weak_from_this(), closeStuck](base::Status replaced) {
        closeStuck();  // when no new page was made
        auto self = weak.lock();
        if (self && self->view_.config.pageReplaced) self->view_.config.pageReplaced(replaced);
      },
      closeStuck);
}

void WebviewInstance::recoverRenderer() {
  if (!lifecycle_.rendererCrashed()) return;
  ++attachGeneration_;
  resetPageState();
  // The session outlives the renderer; the screencast does not.
  surface_.start();
  surface_.restore(input_.zoomFactor());
  navigateAfterRecovery();
}

void WebviewInstance::detachFromBrowser() {
  if (lifecycle_.closed()) return;
  ++attachGeneration_;  // a reattach under way is for a browser that is gone too
  lifecycle_.browserGone();
  surface_.stop();
  resetPageState();
}

void WebviewInstance::reattach(std::shared_ptr<DevToolsConnection> connection,
                               std::function<void(base::Status)> done,
                               std::function<void()> created) {
  if (lifecycle_.closed()) return;
  const std::uint64_t generation = ++attachGeneration_;
  auto weak = weak_from_this();
  const bool served = surface_.providerWillServe();
  createPage(
      connection, pageParams(view_.config, served),
      [weak, generation, connection, done, served,
       onCreated = std::move(created)](base::Result<CreatedPage> created) {
        auto self = weak.lock();
        if (!self || self->lifecycle_.closed() || self->attachGeneration_ != generation) {
          if (created)
            connection->send("Target.closeTarget", Json{{"targetId", created->targetId}});
          return;
        }
        if (!created) return done(created.error());
        if (onCreated) onCreated();
        std::shared_ptr<DevToolsSession> session = created->session;
        self->view_.connection = connection;
        self->view_.targetId = std::move(created->targetId);
        self->view_.session = session;
        self->surface_.useSessionInput();
        self->lifecycle_.pageAttached();
        self->enginePopups_ = served;
        self->subscribeToPage();
        sendAll(*session, self->pagePreparation(), [weak, generation, done](base::Status prepared) {
          auto self = weak.lock();
          if (!self || self->lifecycle_.closed() || self->attachGeneration_ != generation) return;
          if (!prepared) return done(prepared);
          self->surface_.start();
          self->surface_.restore(self->input_.zoomFactor());
          self->navigateAfterRecovery();
          done(base::Status::success());
        });
      });
}

// The last URL again (or the one a loadUrl asked for meanwhile); commands go to the page from
// here on: on the same session they arrive behind this navigation.
void WebviewInstance::navigateAfterRecovery() {
  PageLifecycle::RecoveryNavigation navigation = lifecycle_.takeRecoveryNavigation();
  std::string url = navigation.url.value_or(events_.lastUrl());
  if (url.empty() || !whyUrlIsRefused(url).empty()) url = "about:blank";
  view_.session->send(
      "Page.navigate", Json{{"url", url}},
      [weak = weak_from_this(), generation = attachGeneration_,
       replies = std::move(navigation.replies),
       blank = url == "about:blank"](base::Result<Json> navigated) {
        for (const Respond& reply : replies) {
          reply(navigated ? MethodResult::success() : resultForDevToolsError(navigated.error()));
        }
        auto self = weak.lock();
        if (!self || self->lifecycle_.closed() || self->attachGeneration_ != generation ||
            !self->lifecycle_.reloadPending()) {
          return;
        }
        if (!navigated) {
          // The page stays as it is, but it works; a lost browser is the host's business.
          if (navigated.error().code == base::ErrorCode::kClosed) return;
          self->lifecycle_.reloadFinished();
          return;
        }
        const std::string errorText = navigated->value("errorText", "");
        if (!errorText.empty()) {
          self->events_.reportLoadError(navigated->value("loaderId", ""), errorText);
        } else if (blank) {
          // about:blank starts loading but never reports that it stopped; it is there already.
          self->events_.setLoading(false);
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
