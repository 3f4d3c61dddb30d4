/*
 * Checks the state machine that carries a view through crashes, a lost browser, recovery and
 * closing, and the rules for commands that arrive meanwhile. Recorded holds a lifecycle with its
 * announcements, reach() brings a new one to a wanted state, and Caller passes commands through
 * admit() and notes the answers. A recovery runs in a fixed order: a page is attached or kept, its
 * navigation is sent, loading starts and loading ends. Commands that wait are handed back when the
 * navigation is sent, while an address asked for in the meantime becomes the recovery's own
 * target.
 */
#include "host/webview/page_lifecycle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/webview/channel_arguments.h"
#include "protocol/webview_protocol.h"

namespace host {
namespace {

using messaging::MethodCall;
using messaging::MethodResult;
using messaging::Value;
using Admission = PageLifecycle::Admission;
using State = PageLifecycle::State;
namespace m = protocol::method;

// A lifecycle with what it announced and the sizes it kept.
struct Recorded {
  std::vector<std::string> announced;
  std::vector<Value> keptSizes;
  // Declared after the two lists its callbacks write to, so they exist before it and outlive it.
  PageLifecycle lifecycle{
      PageLifecycle::Callbacks{[this](const char* state) { announced.emplace_back(state); },
                               [this](const Value& size) { keptSizes.push_back(size); }}};
};

// The way from a new view to each state, as the view and the host drive it.
void reach(PageLifecycle& lifecycle, State state) {
  // Expects a lifecycle that is still new, that is, running. The steps themselves make
  // announcements, so a test that compares announcements either clears them afterwards or counts
  // them in.
  switch (state) {
    case State::kRunning:
      return;
    case State::kPageAway:
      return lifecycle.browserGone();
    case State::kPreparingPage:
      // A crash of the renderer leads straight to preparing, with no pageAttached(): the page is
      // still there and only needs its document again. After the loss of the browser a new page
      // has to be attached first.
      lifecycle.rendererCrashed();
      return;
    case State::kAwaitingReload:
      lifecycle.rendererCrashed();
      lifecycle.reloadSent();
      return;
    case State::kReloading:
      // Sending the navigation is not enough to be reloading; the load has to start as well.
      reach(lifecycle, State::kAwaitingReload);
      return lifecycle.pageLoading(true);
    case State::kFailed:
      lifecycle.browserGone();
      return lifecycle.failed("the browser kept failing");
    case State::kClosed:
      return lifecycle.close();
  }
}

struct Transition {
  const char* name;
  State from;
  std::function<void(PageLifecycle&)> event;
  State to;
  std::vector<std::string> announced;  // by the event alone
};

TEST(PageLifecycle, Transitions) {
  namespace s = protocol::browser_state;
  auto crash = [](PageLifecycle& l) { l.rendererCrashed(); };
  auto gone = [](PageLifecycle& l) { l.browserGone(); };
  auto attached = [](PageLifecycle& l) { l.pageAttached(); };
  auto sent = [](PageLifecycle& l) { l.reloadSent(); };
  auto starts = [](PageLifecycle& l) { l.pageLoading(true); };
  auto stops = [](PageLifecycle& l) { l.pageLoading(false); };
  auto finished = [](PageLifecycle& l) { l.reloadFinished(); };
  auto recovering = [](PageLifecycle& l) { l.recovering(); };
  auto failed = [](PageLifecycle& l) { l.failed("why"); };
  auto close = [](PageLifecycle& l) { l.close(); };
  // Some rules behind the rows: a crash during a recovery is not announced again, as the app was
  // already told. Losing the browser is silent, and recovering() makes the announcement without
  // changing kPageAway. A stop of loading ends the recovery only after a start was seen, while
  // reloadFinished() ends it without one. Closed is final, and failed is left only by a restart or
  // by closing.
  const std::vector<Transition> transitions{
      {"renderer crash", State::kRunning, crash, State::kPreparingPage, {s::kRecovering}},
      {"crash while reloading", State::kReloading, crash, State::kPreparingPage, {}},
      {"crash without a browser", State::kPageAway, crash, State::kPageAway, {}},
      {"crash once failed", State::kFailed, crash, State::kFailed, {}},
      {"browser gone", State::kRunning, gone, State::kPageAway, {}},
      {"browser gone while preparing", State::kPreparingPage, gone, State::kPageAway, {}},
      {"browser gone once failed", State::kFailed, gone, State::kFailed, {}},
      {"host recovers", State::kPageAway, recovering, State::kPageAway, {s::kRecovering}},
      {"restart after failing", State::kFailed, recovering, State::kPageAway, {s::kRecovering}},
      {"new page", State::kPageAway, attached, State::kPreparingPage, {}},
      {"new page while running", State::kRunning, attached, State::kRunning, {}},
      {"recovery navigation sent", State::kPreparingPage, sent, State::kAwaitingReload, {}},
      {"sent without a page", State::kPageAway, sent, State::kPageAway, {}},
      {"recovery starts loading", State::kAwaitingReload, starts, State::kReloading, {}},
      {"crashed document's stop", State::kAwaitingReload, stops, State::kAwaitingReload, {}},
      {"recovery loaded", State::kReloading, stops, State::kRunning, {s::kRunning}},
      {"error page or about:blank",
       State::kAwaitingReload,
       finished,
       State::kRunning,
       {s::kRunning}},
      {"loading while running", State::kRunning, stops, State::kRunning, {}},
      {"late reply while running", State::kRunning, finished, State::kRunning, {}},
      {"gives up", State::kPageAway, failed, State::kFailed, {s::kFailed}},
      {"gives up while reloading", State::kReloading, failed, State::kFailed, {s::kFailed}},
      {"closes", State::kReloading, close, State::kClosed, {}},
      {"closes once failed", State::kFailed, close, State::kClosed, {}},
      {"recovering once closed", State::kClosed, recovering, State::kClosed, {}},
      {"failing once closed", State::kClosed, failed, State::kClosed, {}},
      {"browser gone once closed", State::kClosed, gone, State::kClosed, {}},
  };
  for (const Transition& t : transitions) {
    SCOPED_TRACE(t.name);
    Recorded r;
    reach(r.lifecycle, t.from);
    // A wrong starting state ends the test here, so that a fault on the way is not blamed on the
    // event.
    ASSERT_EQ(r.lifecycle.state(), t.from);
    // Drops what the way here announced; a row lists only what its event adds.
    r.announced.clear();
    t.event(r.lifecycle);
    EXPECT_EQ(r.lifecycle.state(), t.to);
    EXPECT_EQ(r.announced, t.announced);
  }
}

// A page that stops answering stays where it is (commands still go to it) until it answers, the
// user waits, or a "reload" replaces it; only a running page, or one whose recovery load has its
// document, is said to be unresponsive.
TEST(PageLifecycle, UnresponsivePage) {
  namespace s = protocol::browser_state;
  Recorded r;
  PageLifecycle& l = r.lifecycle;
  // The result says whether this is news: true the first time, false while the page is already
  // known to be unresponsive.
  EXPECT_TRUE(l.pageUnresponsive());
  EXPECT_FALSE(l.pageUnresponsive()) << "said once";
  EXPECT_TRUE(l.unresponsive());
  EXPECT_EQ(PageLifecycle::admission(l.state(), m::kPrint, true), Admission::kRun);
  l.pageResponsive();  // it answered, or the user waits another period
  EXPECT_FALSE(l.unresponsive());
  // Without effect, as the page already counts as responsive; the list below has only one kRunning
  // at this point.
  l.pageResponsive();
  EXPECT_TRUE(l.pageUnresponsive());
  l.pageReplaced();
  EXPECT_EQ(l.state(), State::kPageAway);
  EXPECT_FALSE(l.unresponsive());
  EXPECT_FALSE(l.pageUnresponsive()) << "a page being replaced is not asked";
  l.pageReplaced();  // once
  l.pageAttached();
  l.reloadSent();
  EXPECT_FALSE(l.pageUnresponsive()) << "nor one whose recovery's document is not there yet";
  l.pageLoading(true);
  EXPECT_FALSE(l.pageUnresponsive());
  // Loading alone does not make the page one to be watched. From the commit on there is a document
  // that could hang, and it can be reported.
  l.documentCommitted();
  EXPECT_TRUE(l.watched());
  // The recovery load's script loops: said again, and a "reload" replaces that page too.
  EXPECT_TRUE(l.pageUnresponsive());
  // During a recovery the state told after the wait is kRecovering again, not kRunning, because
  // the load has not ended.
  l.pageResponsive();
  EXPECT_EQ(l.state(), State::kReloading) << "waiting keeps the load";
  EXPECT_TRUE(l.pageUnresponsive());
  l.pageReplaced();
  EXPECT_EQ(l.state(), State::kPageAway);
  l.pageAttached();
  l.reloadSent();
  // The commit seen in the last round is forgotten when a new navigation is sent, so the page is
  // not watched until its own document is there.
  EXPECT_FALSE(l.watched()) << "the last recovery's document counts no more";
  l.reloadFinished();
  // Nine announcements from three rounds. Each pageReplaced() that took effect said kRecovering,
  // its repetition said nothing, and the finished recovery gives the last kRunning.
  EXPECT_EQ(r.announced, (std::vector<std::string>{s::kUnresponsive, s::kRunning, s::kUnresponsive,
                                                   s::kRecovering, s::kUnresponsive, s::kRecovering,
                                                   s::kUnresponsive, s::kRecovering, s::kRunning}));

  // A recovery load that gets unstuck ends as any does.
  Recorded unstuck;
  reach(unstuck.lifecycle, State::kReloading);
  unstuck.lifecycle.documentCommitted();
  unstuck.lifecycle.pageUnresponsive();
  // The end of the load is enough: it clears the unresponsive mark and announces kRunning once,
  // with no pageResponsive() before it.
  unstuck.lifecycle.pageLoading(false);
  EXPECT_EQ(unstuck.lifecycle.state(), State::kRunning);
  EXPECT_EQ(unstuck.announced,
            (std::vector<std::string>{s::kRecovering, s::kUnresponsive, s::kRunning}));

  // A crash or a lost browser overrides it.
  Recorded crashed;
  crashed.lifecycle.pageUnresponsive();
  crashed.lifecycle.rendererCrashed();
  // Comes too late: the crash already cleared the mark, so no kRunning is announced in the middle
  // of the recovery.
  crashed.lifecycle.pageResponsive();
  EXPECT_EQ(crashed.announced, (std::vector<std::string>{s::kUnresponsive, s::kRecovering}));
  Recorded gone;
  gone.lifecycle.pageUnresponsive();
  gone.lifecycle.browserGone();
  // With the browser gone there is no page to replace, so nothing is announced.
  gone.lifecycle.pageReplaced();
  EXPECT_FALSE(gone.lifecycle.pageUnresponsive());
  EXPECT_EQ(gone.announced, (std::vector<std::string>{s::kUnresponsive}));
}

TEST(PageLifecycle, WhoNeedsAPageAndWhoHasOne) {
  // A state may need a page, have one, or neither, but not both. A failed view still needs one,
  // for a restart, while a closed view does not. While a recovery is being prepared or loaded the
  // page exists already.
  struct Case {
    State state;
    bool needsPage;
    bool hasPage;
  };
  for (const Case& c : std::vector<Case>{{State::kRunning, false, true},
                                         {State::kPageAway, true, false},
                                         {State::kPreparingPage, false, true},
                                         {State::kAwaitingReload, false, true},
                                         {State::kReloading, false, true},
                                         {State::kFailed, true, false},
                                         {State::kClosed, false, false}}) {
    Recorded r;
    reach(r.lifecycle, c.state);
    SCOPED_TRACE(static_cast<int>(c.state));
    EXPECT_EQ(r.lifecycle.needsPage(), c.needsPage);
    EXPECT_EQ(r.lifecycle.hasPage(), c.hasPage);
  }
}

TEST(PageLifecycle, Admission) {
  struct Case {
    State state;
    const char* method;
    bool connectionOpen;
    Admission admission;
  };
  // What happens to a command without a usable page depends on its kind. Input is dropped, since
  // it would be stale later; a size is kept; reload and going back succeed, as the page is being
  // brought back anyway. A new address redirects the recovery, and other commands wait. Once
  // failed, what would have waited is refused, though a restart still runs. Once closed, even
  // input is refused.
  const std::vector<Case> cases{
      {State::kRunning, m::kLoadUrl, true, Admission::kRun},
      {State::kRunning, m::kKeyEvent, true, Admission::kRun},
      {State::kAwaitingReload, m::kPrint, true, Admission::kRun},
      {State::kReloading, m::kSetCursorPos, true, Admission::kRun},
      // A closed connection whose close handler has not run yet is a page away.
      {State::kRunning, m::kSetCursorPos, false, Admission::kDrop},
      {State::kRunning, m::kPrint, false, Admission::kDefer},
      {State::kPageAway, m::kSetPointerButton, true, Admission::kDrop},
      {State::kPageAway, m::kDragEvent, true, Admission::kDrop},
      {State::kPreparingPage, m::kImeCommitText, true, Admission::kDrop},
      {State::kPageAway, m::kSetSize, true, Admission::kKeepSize},
      {State::kPageAway, m::kReload, true, Admission::kSucceed},
      {State::kPreparingPage, m::kGoBack, true, Admission::kSucceed},
      {State::kPageAway, m::kWaitForPage, true, Admission::kSucceed},
      {State::kRunning, m::kWaitForPage, true, Admission::kRun},
      {State::kPageAway, m::kLoadUrl, true, Admission::kRedirect},
      {State::kPageAway, m::kPaste, true, Admission::kDefer},
      {State::kPreparingPage, m::kSetZoom, true, Admission::kDefer},
      {State::kPageAway, m::kRestart, true, Admission::kRun},
      {State::kFailed, m::kRestart, true, Admission::kRun},
      {State::kFailed, m::kKeyEvent, true, Admission::kDrop},
      {State::kFailed, m::kSetSize, true, Admission::kKeepSize},
      {State::kFailed, m::kReload, true, Admission::kRefuse},
      {State::kFailed, m::kLoadUrl, true, Admission::kRefuse},
      {State::kFailed, m::kPrint, true, Admission::kRefuse},
      {State::kClosed, m::kRestart, true, Admission::kRefuse},
      {State::kClosed, m::kKeyEvent, true, Admission::kRefuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " in state " + std::to_string(static_cast<int>(c.state)));
    // The decision is a static function of the three arguments, so no lifecycle has to be brought
    // into the state first.
    EXPECT_EQ(PageLifecycle::admission(c.state, c.method, c.connectionOpen), c.admission);
  }
}

// Calls through admit, with their answers in order of arrival.
struct Caller {
  explicit Caller(PageLifecycle& lifecycle) : lifecycle(lifecycle) {}

  PageLifecycle& lifecycle;
  // An entry starts with the method's name, as in "print: ok", so a test can tell whose answer
  // came.
  std::vector<std::string> answers;  // "ok", or the error code

  // Returns true when the caller is to run the command itself. False means that the lifecycle has
  // dealt with it: answered it, put it aside, or taken its address for the recovery.
  bool call(const char* method, Value arguments = {}, bool connectionOpen = true) {
    MethodCall call{method, std::move(arguments)};
    // Holds the method's name as a pointer, possibly long after this call returns, so the name
    // must be a constant or literal that lives on.
    PageLifecycle::Respond respond = [this, method](MethodResult result) {
      answers.push_back(std::string(method) + ": " +
                        (result.kind == MethodResult::Kind::Success ? "ok" : result.errorCode));
    };
    const bool admitted = lifecycle.admit(call, respond, connectionOpen);
    // Copied only after admit(), which may have replaced the responder with one that changes
    // certain answers. A copy made earlier would miss that.
    if (admitted) respondLater = respond;
    return admitted;
  }
  PageLifecycle::Respond respondLater;  // of the last admitted call
};

TEST(PageLifecycle, CommandsWaitForThePageAndRunInOrderOnceItIsBack) {
  Recorded r;
  Caller ui(r.lifecycle);
  r.lifecycle.rendererCrashed();
  // After the crash the page is being prepared: print and zoom wait without an answer, while the
  // size and the key below are answered at once.
  EXPECT_FALSE(ui.call(m::kPrint));
  EXPECT_FALSE(ui.call(m::kSetZoom, 1.5));
  EXPECT_FALSE(ui.call(m::kSetSize, Value("size")));
  EXPECT_FALSE(ui.call(m::kKeyEvent));
  EXPECT_EQ(ui.answers, (std::vector<std::string>{"setSize: ok", "keyEvent: ok"}));
  // The size was answered "ok" and handed to the callback, so it is not among the calls that come
  // back later.
  EXPECT_EQ(r.keptSizes, std::vector<Value>{Value("size")});

  // Returns the waiting calls, oldest first, for the caller to run; their responders have not been
  // used yet.
  const auto waiting = r.lifecycle.reloadSent();
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].call.method, m::kPrint);
  EXPECT_EQ(waiting[1].call.method, m::kSetZoom);
  EXPECT_EQ(waiting[1].call.arguments, Value(1.5));
  // The navigation has been sent, so commands go to the page again, even before it has loaded.
  EXPECT_TRUE(ui.call(m::kPrint));
}

TEST(PageLifecycle, LoadUrlWhileAwayIsTheUrlThePageComesBackWith) {
  Recorded r;
  Caller ui(r.lifecycle);
  r.lifecycle.browserGone();
  EXPECT_FALSE(ui.call(m::kLoadUrl, "https://portal.example/a"));
  // Refused at once with kInvalidUrl, and it leaves the address accepted before it in place.
  EXPECT_FALSE(ui.call(m::kLoadUrl, "javascript:alert(1)"));
  EXPECT_FALSE(ui.call(m::kLoadUrl, "https://portal.example/b"));
  // An argument that is not a string throws instead of being answered, so it adds nothing to the
  // answers.
  EXPECT_THROW(ui.call(m::kLoadUrl, std::int64_t{3}), ArgumentError);
  EXPECT_EQ(ui.answers,
            std::vector<std::string>{std::string("loadUrl: ") + protocol::error_code::kInvalidUrl});

  r.lifecycle.pageAttached();
  PageLifecycle::RecoveryNavigation navigation = r.lifecycle.takeRecoveryNavigation();
  EXPECT_EQ(navigation.url, "https://portal.example/b");
  // The last accepted address wins, but both accepted calls are still owed a reply, so both
  // responders come along.
  ASSERT_EQ(navigation.replies.size(), 2u);
  // Taking the navigation empties it, and a second take finds no address.
  EXPECT_FALSE(r.lifecycle.takeRecoveryNavigation().url.has_value());
}

TEST(PageLifecycle, KeepsABoundedNumberOfCommands) {
  Recorded r;
  Caller ui(r.lifecycle);
  r.lifecycle.browserGone();
  // Fills the queue exactly to its limit. None of these calls is answered yet.
  for (std::size_t i = 0; i < PageLifecycle::kMaxDeferredCalls; ++i) ui.call(m::kPrint);
  EXPECT_TRUE(ui.answers.empty());
  // One more than fits: the newest call is turned away at once, and those already waiting stay
  // unanswered in the queue.
  ui.call(m::kPaste);
  EXPECT_EQ(ui.answers, std::vector<std::string>{std::string("paste: ") +
                                                 protocol::error_code::kBrowserUnavailable});
}

TEST(PageLifecycle, WaitingCommandsFailWhenTheHostGivesUpOrTheViewCloses) {
  struct Case {
    std::function<void(PageLifecycle&)> end;
    const char* errorCode;
  };
  // The two ends give different codes: giving up reports the browser as unavailable, closing the
  // view reports it as closed.
  for (const Case& c : std::vector<Case>{
           {[](PageLifecycle& l) { l.failed("kept failing"); },
            protocol::error_code::kBrowserUnavailable},
           {[](PageLifecycle& l) { l.close(); }, protocol::error_code::kBrowserClosed}}) {
    SCOPED_TRACE(c.errorCode);
    Recorded r;
    Caller ui(r.lifecycle);
    r.lifecycle.browserGone();
    ui.call(m::kPrint);
    // This one waits with the recovery's navigation and not in the queue of commands, so the end
    // has to answer both places; the queued print comes first.
    ui.call(m::kLoadUrl, "https://portal.example/");
    c.end(r.lifecycle);
    const std::string code = c.errorCode;
    EXPECT_EQ(ui.answers, (std::vector<std::string>{"print: " + code, "loadUrl: " + code}));
    // The address is gone as well, so a later recovery cannot load what its caller was told had
    // failed.
    EXPECT_FALSE(r.lifecycle.takeRecoveryNavigation().url.has_value());
    ui.answers.clear();
    // Commands that come after the end no longer wait but get the same code immediately.
    ui.call(m::kPrint);
    EXPECT_EQ(ui.answers, std::vector<std::string>{"print: " + code});
  }
}

TEST(PageLifecycle, InputTheBrowserTookWithItCountsAsDropped) {
  Recorded r;
  Caller ui(r.lifecycle);
  ASSERT_TRUE(ui.call(m::kKeyEvent));
  // Input lost with the browser is answered "ok", just like input dropped while the page is away,
  // so the app sees one behaviour whichever came first.
  ui.respondLater(MethodResult::error(protocol::error_code::kBrowserClosed, "gone"));
  ASSERT_TRUE(ui.call(m::kKeyEvent));
  // Only a closed browser is treated that way: an error for input the browser refused is passed
  // on.
  ui.respondLater(MethodResult::error(protocol::error_code::kBrowserError, "refused"));
  ASSERT_TRUE(ui.call(m::kPrint));
  // A command that is not input keeps its kBrowserClosed, so its caller learns that it was not
  // carried out.
  ui.respondLater(MethodResult::error(protocol::error_code::kBrowserClosed, "gone"));
  EXPECT_EQ(ui.answers,
            (std::vector<std::string>{
                "keyEvent: ok", std::string("keyEvent: ") + protocol::error_code::kBrowserError,
                std::string("print: ") + protocol::error_code::kBrowserClosed}));
}

}  // namespace
}  // namespace host
