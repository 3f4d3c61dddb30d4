/*
 * Keeps the state of a view's page and decides from it what becomes of each command: run, answered
 * at once, kept or refused. Commands enter through admit(), while the view reports crashes, lost
 * browsers, loads and commits through the transition methods. Kept commands leave by reloadSent()
 * and kept URLs by takeRecoveryNavigation(), or all of them fail together when the host gives up
 * or the view closes. The state announced to the UI is tracked apart from the internal one, so an
 * unresponsive page can still take commands.
 */
#include "host/webview/page_lifecycle.h"

#include <unordered_set>

#include "host/webview/channel_arguments.h"
#include "host/webview/url_policy.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;

namespace {

bool isInput(std::string_view method) {
  namespace m = protocol::method;
  // A command missing from this set is not dropped while the page is away; unless admission()
  // names it, it waits and runs later.
  static const std::unordered_set<std::string_view> kInput{
      m::kSetCursorPos, m::kSetPointerUpdate,  m::kSetPointerButton, m::kSetScrollDelta,
      m::kKeyEvent,     m::kImeSetComposition, m::kImeCommitText,    m::kDragEvent};
  return kInput.count(method) != 0;
}

// Input the dying browser took with it counts as dropped, like input while the page is away.
PageLifecycle::Respond droppedIfTheBrowserGoes(PageLifecycle::Respond respond) {
  return [respond = std::move(respond)](MethodResult result) {
    // Only the closed-browser error becomes success; other errors reach the UI unchanged.
    if (result.kind == MethodResult::Kind::Error &&
        result.errorCode == protocol::error_code::kBrowserClosed) {
      result = MethodResult::success();
    }
    respond(std::move(result));
  };
}

}  // namespace

PageLifecycle::PageLifecycle(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

// The order of the tests is the rule. Closed comes before "restart", so nothing revives a closed
// view, and "restart" comes before the rest, so it runs even after a failure. Input and "setSize"
// are settled before the failed state is looked at, so they succeed there too, while "reload" is
// refused.
PageLifecycle::Admission PageLifecycle::admission(State state, std::string_view method,
                                                  bool connectionOpen) {
  namespace m = protocol::method;
  if (state == State::kClosed) return Admission::kRefuse;
  if (method == m::kRestart) return Admission::kRun;
  const bool takesCommands =
      state == State::kRunning || state == State::kAwaitingReload || state == State::kReloading;
  // A running page whose connection is already closed is treated as absent: "loadUrl" then becomes
  // a redirect instead of being sent.
  if (takesCommands && connectionOpen) return Admission::kRun;
  if (isInput(method)) return Admission::kDrop;
  if (method == m::kSetSize) return Admission::kKeepSize;
  if (state == State::kFailed) return Admission::kRefuse;
  if (method == m::kReload || method == m::kGoBack || method == m::kWaitForPage) {
    return Admission::kSucceed;
  }
  if (method == m::kLoadUrl) return Admission::kRedirect;
  return Admission::kDefer;
}

// When this returns false, the call and its responder may have been moved into the queues, so the
// caller must not use them again. When it returns true for input, the responder has been replaced
// by a wrapped one.
bool PageLifecycle::admit(messaging::MethodCall& call, Respond& respond, bool connectionOpen) {
  switch (admission(state_, call.method, connectionOpen)) {
    case Admission::kRun:
      if (isInput(call.method)) respond = droppedIfTheBrowserGoes(std::move(respond));
      return true;
    case Admission::kDrop:
    case Admission::kSucceed:
      respond(MethodResult::success());
      return false;
    case Admission::kKeepSize:
      callbacks_.keepSize(call.arguments);
      respond(MethodResult::success());
      return false;
    case Admission::kRedirect: {
      const auto* url = call.arguments.getIf<std::string>();
      // Thrown before the responder is moved, so the caller still holds it and can answer the
      // error.
      if (url == nullptr) throw ArgumentError("loadUrl takes the URL as text");
      if (std::string why = whyUrlIsRefused(*url); !why.empty()) {
        respond(MethodResult::error(protocol::error_code::kInvalidUrl, why));
        return false;
      }
      // The last URL wins, but each reply is kept: after "loadUrl" A and then B, the navigation to
      // B answers both. A refused URL never gets here and leaves an earlier one in place.
      urlAfterRecovery_ = *url;
      navigationReplies_.push_back(std::move(respond));
      return false;
    }
    case Admission::kDefer:
      // With 64 calls waiting, the 65th is refused. Redirected "loadUrl" calls are kept elsewhere
      // and do not count.
      if (deferredCalls_.size() >= kMaxDeferredCalls) {
        respond(MethodResult::error(protocol::error_code::kBrowserUnavailable,
                                    "the browser is starting again"));
        return false;
      }
      deferredCalls_.push_back(DeferredCall{std::move(call), std::move(respond)});
      return false;
    case Admission::kRefuse:
      if (closed()) {
        respond(
            MethodResult::error(protocol::error_code::kBrowserClosed, "the web view is closed"));
      } else {
        respond(MethodResult::error(protocol::error_code::kBrowserUnavailable,
                                    "the browser kept failing; \"restart\" starts it again"));
      }
      return false;
  }
  return false;
}

bool PageLifecycle::rendererCrashed() {
  if (closed() || needsPage()) return false;
  state_ = State::kPreparingPage;
  announce(Announced::kRecovering);
  return true;
}

void PageLifecycle::browserGone() {
  // A browser that goes after the host gave up must not turn failure back into waiting.
  if (closed() || state_ == State::kFailed) return;
  state_ = State::kPageAway;
}

void PageLifecycle::pageAttached() {
  if (needsPage()) state_ = State::kPreparingPage;
}

PageLifecycle::RecoveryNavigation PageLifecycle::takeRecoveryNavigation() {
  RecoveryNavigation navigation{std::move(urlAfterRecovery_), std::move(navigationReplies_)};
  // Moving from an optional leaves it engaged, so without this the next recovery would find a URL
  // nobody asked for.
  urlAfterRecovery_.reset();
  navigationReplies_.clear();
  return navigation;
}

std::deque<PageLifecycle::DeferredCall> PageLifecycle::reloadSent() {
  // If the page was lost again meanwhile, the waiting commands stay queued for the next one.
  if (state_ != State::kPreparingPage) return {};
  state_ = State::kAwaitingReload;
  // The heartbeat stays off until this navigation's own document commits; a value left from an
  // earlier recovery would switch it on too soon.
  recoveryCommitted_ = false;
  auto calls = std::move(deferredCalls_);
  deferredCalls_.clear();
  return calls;
}

void PageLifecycle::pageLoading(bool loading) {
  // With the recovery navigation sent, the sequence stop, start, stop is read as: ignored,
  // reloading, running.
  if (state_ == State::kAwaitingReload && loading) {
    state_ = State::kReloading;
  } else if (state_ == State::kReloading && !loading) {
    reloadFinished();
  }
  // A stop before the recovery navigation started belongs to the document that crashed.
}

void PageLifecycle::documentCommitted() {
  if (reloadPending()) recoveryCommitted_ = true;
}

void PageLifecycle::reloadFinished() {
  // Reached from the end of loading or directly by the view; whichever comes second finds no
  // reload pending and does nothing.
  if (!reloadPending()) return;
  state_ = State::kRunning;
  announce(Announced::kRunning);
}

void PageLifecycle::recovering() {
  if (closed()) return;
  // Leaving the failed state makes commands wait again instead of being refused; other states stay
  // as they are.
  if (state_ == State::kFailed) state_ = State::kPageAway;
  announce(Announced::kRecovering);
}

bool PageLifecycle::pageUnresponsive() {
  if (!watched() || announced_ == Announced::kUnresponsive) return false;
  // Only the announcement changes, not the state, so commands keep going to the page.
  announce(Announced::kUnresponsive);
  return true;
}

void PageLifecycle::pageResponsive() {
  if (announced_ != Announced::kUnresponsive) return;
  // A recovery load that goes on is shown as one again.
  announce(reloadPending() ? Announced::kRecovering : Announced::kRunning);
}

void PageLifecycle::pageReplaced() {
  if (state_ != State::kRunning && !reloadPending()) return;
  state_ = State::kPageAway;
  announce(Announced::kRecovering);
}

void PageLifecycle::failed(const std::string& why) {
  if (closed()) return;
  // Set before the replies go out, so a command sent from within one is refused and not queued
  // again.
  state_ = State::kFailed;
  announce(Announced::kFailed);
  answerWaiting(MethodResult::error(protocol::error_code::kBrowserUnavailable, why));
}

void PageLifecycle::close() {
  if (closed()) return;
  state_ = State::kClosed;
  answerWaiting(
      MethodResult::error(protocol::error_code::kBrowserClosed, "the web view is closed"));
}

void PageLifecycle::announce(Announced state) {
  if (announced_ == state) return;
  // Stored before the callback, so a nested call sees the new value and does not announce it
  // twice.
  announced_ = state;
  const char* name = protocol::browser_state::kRunning;
  if (state == Announced::kRecovering) name = protocol::browser_state::kRecovering;
  if (state == Announced::kFailed) name = protocol::browser_state::kFailed;
  if (state == Announced::kUnresponsive) name = protocol::browser_state::kUnresponsive;
  if (callbacks_.announce) callbacks_.announce(name);
}

void PageLifecycle::answerWaiting(const MethodResult& result) {
  // The queues are emptied into locals first, because a reply may call back into this object and
  // change them during the loops.
  auto calls = std::move(deferredCalls_);
  auto replies = std::move(navigationReplies_);
  deferredCalls_.clear();
  navigationReplies_.clear();
  urlAfterRecovery_.reset();
  for (DeferredCall& deferred : calls) deferred.respond(result);
  for (Respond& reply : replies) reply(result);
}

}  // namespace host
