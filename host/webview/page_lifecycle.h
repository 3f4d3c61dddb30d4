#pragma once

// Where a view's page is in its life, and what the UI's commands do meanwhile. No browser here:
// the view does what a transition asks for (frames, the recovery navigation) and reports what
// the page did; this says which commands go to the page, keeps the others until a page is back,
// and announces the browser state the UI shows.
//
// While no page takes commands, input is dropped (it was aimed at a page that is gone), the size
// is kept for the next page, "reload" and "goBack" succeed at once (the page reloads anyway; a
// new browser has no history), "loadUrl" changes the URL the page comes back with and is
// answered by that navigation, and any other command waits and runs once the page is back.
// When the host gives up, waiting commands and later ones fail with "browser-unavailable".

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messaging/method_channel.h"

namespace host {

// The ways through the states:
//   running --renderer crash--> preparing page --reloadSent--> awaiting reload
//     --loading--> reloading --loaded--> running (an error page or about:blank: at once)
//   any --browser gone--> page away --pageAttached--> preparing page (as above)
//   any --the host gives up--> failed --"recovering" (restart)--> page away
//   running --the page stops answering--> running, announced "unresponsive" --answers again or
//     "waitForPage"--> running; --"reload"--> page away (the page is replaced, as above)
//   awaiting reload, reloading, once the new document is there --the page stops answering-->
//     the same, announced "unresponsive" --answers again or "waitForPage"--> "recovering"
//     again; --"reload"--> page away, as from running
//   any --close--> closed
class PageLifecycle {
 public:
  enum class State {
    kRunning,         // commands go to the page
    kPageAway,        // the browser went away: commands wait for a page in a new one
    kPreparingPage,   // a page is there but being readied (after a crash): commands wait
    kAwaitingReload,  // the recovery navigation is sent: commands go to the page
    kReloading,       // the recovery navigation is loading; its end is "running"
    kFailed,          // the host gave up until "restart": commands fail
    kClosed,
  };
  // What a command does in a state.
  enum class Admission {
    kRun,       // goes to the page
    kDrop,      // input for a page that is not there: success, nothing sent
    kKeepSize,  // "setSize": kept for the next page
    kSucceed,   // "reload", "goBack": the page comes back reloaded anyway
    kRedirect,  // "loadUrl": the URL the page comes back with, answered by that navigation
    kDefer,     // waits for the page
    kRefuse,    // "browser-unavailable", or "browser-closed" once closed
  };
  using Respond = messaging::MethodChannel::ResultCallback;
  struct DeferredCall {
    messaging::MethodCall call;
    Respond respond;
  };
  // The navigation that brings the page back: the URL a "loadUrl" asked for meanwhile (none: the
  // last one) and the "loadUrl" calls its reply answers.
  struct RecoveryNavigation {
    std::optional<std::string> url;
    std::vector<Respond> replies;
  };
  struct Callbacks {
    // The browser state the UI shows (protocol::browser_state), once per change.
    std::function<void(const char* browserState)> announce;
    // "setSize" while no page takes commands; may throw ArgumentError.
    std::function<void(const messaging::Value& arguments)> keepSize;
  };

  // Commands kept while the page is away; a UI that sends more is not waiting for answers.
  static constexpr std::size_t kMaxDeferredCalls = 64;

  explicit PageLifecycle(Callbacks callbacks);

  State state() const { return state_; }
  bool closed() const { return state_ == State::kClosed; }
  // The browser went away (or was given up on) and the view waits for a page in a new one.
  bool needsPage() const { return state_ == State::kPageAway || state_ == State::kFailed; }
  // Whether the view's session reaches a live page of a browser it still has.
  bool hasPage() const { return !needsPage() && !closed(); }
  // The recovery navigation is under way: its reply and the page's loading end it.
  bool reloadPending() const {
    return state_ == State::kAwaitingReload || state_ == State::kReloading;
  }
  // Whether the page's renderer is to answer the heartbeat: while it runs, and once its
  // recovery's document is there, whose script may loop as any page's may. Before that, a
  // crashed page has no renderer to answer until the server does.
  bool watched() const {
    return state_ == State::kRunning || (reloadPending() && recoveryCommitted_);
  }

  static Admission admission(State state, std::string_view method, bool connectionOpen);
  // Whether `call` goes to the page now; otherwise it was answered or kept. Input that goes to
  // the page counts as dropped should the browser go before it is done. Throws ArgumentError.
  bool admit(messaging::MethodCall& call, Respond& respond, bool connectionOpen);

  // The page's renderer crashed: the page is readied again in the same session. false: no page
  // to ready (the browser is gone, or the view closed).
  bool rendererCrashed();
  // The browser went away with the page.
  void browserGone();
  // A page in a new browser, being prepared.
  void pageAttached();
  // The page is ready for its recovery navigation, which is about to be sent.
  RecoveryNavigation takeRecoveryNavigation();
  // The recovery navigation is sent: commands go to the page again, those that waited first
  // (returned in order, for the caller to run).
  std::deque<DeferredCall> reloadSent();
  // The main frame started or stopped loading.
  void pageLoading(bool loading);
  // The main frame has a new document.
  void documentCommitted();
  // The recovery navigation ended without a load to wait for (an error page, about:blank).
  void reloadFinished();
  // The host starts a browser again: "recovering".
  void recovering();
  // The page's renderer stopped answering: "unresponsive", while it is watched (it runs, or its
  // recovery load never ends). Commands still go to the page (they wait in its queue); false
  // when nothing was announced.
  bool pageUnresponsive();
  // It answered again, or the user chose to wait another period: "running" again, or
  // "recovering" while its recovery load goes on.
  void pageResponsive();
  bool unresponsive() const { return announced_ == Announced::kUnresponsive; }
  // The unresponsive page is being replaced by a new one in the same browser: commands wait
  // for it as for a page in a new browser ("recovering").
  void pageReplaced();
  // The host gave up: "failed"; waiting commands fail with `why`.
  void failed(const std::string& why);
  // The view closed: waiting commands fail with "browser-closed".
  void close();

 private:
  enum class Announced { kRunning, kRecovering, kFailed, kUnresponsive };
  void announce(Announced state);
  void answerWaiting(const messaging::MethodResult& result);

  Callbacks callbacks_;
  State state_ = State::kRunning;
  // What the UI was last told, so that each change is told once. It follows the host's word
  // ("recovering", "failed") and the recovery's end ("running"), not each state.
  Announced announced_ = Announced::kRunning;
  bool recoveryCommitted_ = false;  // the recovery navigation's document is there
  std::deque<DeferredCall> deferredCalls_;
  std::optional<std::string> urlAfterRecovery_;  // a loadUrl that came while the page was away
  std::vector<Respond> navigationReplies_;       // loadUrl calls answered by the recovery
};

}  // namespace host
