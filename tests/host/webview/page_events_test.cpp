/*
 * Feeds hand-written browser events to PageEvents and checks what leaves it by two ways: values
 * emitted to the view's event sink, and calls made through the links it was given. Each test
 * starts from an EventsWithoutBrowser, which records both. Execution contexts have to be announced
 * before binding calls that name them, because a call carries a context id and PageEvents decides
 * from that context's frame, origin and world whether to heed it. Other tests send request,
 * navigation and loading events and check load errors, the loading flag and what a reset forgets.
 * Results are read straight after each call, without waiting.
 */
#include "host/webview/page_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/webview/net_error_status.h"
#include "protocol/webview_protocol.h"

namespace host {
namespace {

using messaging::Map;
using messaging::Value;
namespace event = protocol::event;

constexpr const char* kMainFrame = "main-frame";
constexpr const char* kTrusted = "https://portal.example";

// Keeps successful events only. Errors sent to the sink are discarded, so an expectation on the
// list says nothing about them.
class RecordingSink : public messaging::EventSink {
 public:
  void success(Value event) override { events.push_back(std::move(event)); }
  void error(std::string, std::optional<std::string>, Value) override {}
  std::vector<Value> events;
};

ViewConfig trustingThePortal() {
  ViewConfig config;
  config.trustedOrigins = {kTrusted};
  return config;
}

// Page events that need no reply from the browser: the session is never used.
struct EventsWithoutBrowser {
  // The view's target id is the same string the tests use as the main frame's id. That is what
  // makes events with kMainFrame the main frame's, and those with "child-frame" another's. The
  // sink is attached here, before a test can send its first event.
  EventsWithoutBrowser() {
    view.targetId = kMainFrame;
    view.events.listen(sink);
  }

  // Builds the envelope an emitted event has: a title change to "Payslips" is a map with "type"
  // set to kTitleChanged and "value" set to "Payslips".
  Value emitted(const char* type, Value value) {
    return Value(Map{{"type", type}, {"value", value}});
  }
  // Announces a context in the browser's JSON form. The unique id is derived from the number, so
  // id 1 becomes "unique-1", the text that the permission link and the hostWorld() checks expect.
  void context(int id, const char* frameId, const char* origin, bool mainWorld,
               const char* worldName = "") {
    events.onExecutionContextCreated(
        Json{{"context",
              {{"id", id},
               {"origin", origin},
               {"uniqueId", "unique-" + std::to_string(id)},
               {"name", worldName},
               {"auxData", {{"frameId", frameId}, {"isDefault", mainWorld}}}}}});
  }
  void binding(int contextId, const std::string& name, const std::string& payload) {
    events.onBindingCalled(
        Json{{"executionContextId", contextId}, {"name", name}, {"payload", payload}});
  }

  // Members are built in the order they are declared: the view needs the lifecycle, and PageEvents
  // needs the view. The constructor's body runs after all of them, so the sink exists by the time
  // it listens.
  PageLifecycle lifecycle{PageLifecycle::Callbacks{}};
  ViewContext view{trustingThePortal(), lifecycle};
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::vector<std::string> routed;  // what the links were given
  std::vector<bool> loading;
  // Each link but the loading one writes its own word into one list, so a single comparison shows
  // which link was called, with what argument and in which order. The lambdas hold this, so the
  // fixture must not be copied or moved.
  PageEvents events{view,
                    PageEvents::Links{
                        [this](bool isLoading) { loading.push_back(isLoading); },
                        [this] { routed.push_back("content changed"); },
                        [this](const ExecutionContext& context, const std::string& payload) {
                          routed.push_back("permission " + context.uniqueId + " " + payload);
                        },
                        [this](const std::string& text) { routed.push_back("copied " + text); },
                        [this] { routed.push_back("print"); },
                        [this](const std::string& url) { routed.push_back("link " + url); },
                        [this](bool held) { routed.push_back(held ? "hold" : "release"); },
                        [this](const std::string& what) { routed.push_back("focus " + what); },
                    }};
};

// Bindings are the page's way to the host: each is heeded only from the world it belongs to.
TEST(PageEvents, BindingCallsCountOnlyFromTheirWorld) {
  EventsWithoutBrowser t;
  const PageBindingNames& names = t.view.bindings;
  // Five worlds: 1 is the trusted main frame's own, 2 the host's world in that frame, 3 a trusted
  // child frame's own, 4 a main frame context of an origin not trusted, and 5 the host's world in
  // the child frame.
  t.context(1, kMainFrame, kTrusted, true);
  t.context(2, kMainFrame, kTrusted, false, kHostWorldName);
  t.context(3, "child-frame", kTrusted, true);
  t.context(4, kMainFrame, "https://other.example", true);
  t.context(5, "child-frame", kTrusted, false, kHostWorldName);
  struct Case {
    int context;
    std::string name;
    std::string payload;
    std::vector<Value> emitted;
    std::vector<std::string> routed;
  };
  // The rows share one PageEvents, so their order counts. The first full screen "true" from
  // context 1 is emitted and the second is not, since nothing changed. The child frame's "false"
  // comes while the state is true, so it would show up if it were heeded.
  const std::vector<Case> cases{
      {2, names.title, "Payslips", {t.emitted(event::kTitleChanged, "Payslips")}, {}},
      {1, names.title, "Forged", {}, {}},
      {1, names.message, "{\"a\":1}", {t.emitted(event::kWebMessageReceived, "{\"a\":1}")}, {}},
      {1, names.message, "not json", {}, {}},
      {3, names.message, "{}", {}, {}},
      {4, names.message, "{}", {}, {}},
      {2, names.message, "{}", {}, {}},
      {1,
       names.fullScreen,
       "true",
       {t.emitted(event::kContainsFullScreenElementChanged, true)},
       {}},
      {1, names.fullScreen, "true", {}, {}},
      {3, names.fullScreen, "false", {}, {}},
      {1, names.permission, "{}", {}, {"permission unique-1 {}"}},
      {1, names.clipboard, "copied text", {}, {"copied copied text"}},
      {3, names.clipboard, "from a frame", {}, {}},
      {2, names.clipboard, "from the host world", {}, {}},
      {1, names.print, "", {}, {"print"}},
      {3, names.print, "", {}, {}},
      {9, names.print, "", {}, {}},  // a context the page no longer has
      {3, names.externalLink, "mailto:hr@example.com", {}, {"link mailto:hr@example.com"}},
      {2, names.externalLink, "mailto:hr@example.com", {}, {}},
      // Focus is told of by any frame of the page's process, from the host's world alone.
      {2, names.focusReport, "press", {}, {"focus press"}},
      {5, names.focusReport, "blur", {}, {"focus blur"}},
      {1, names.focusReport, "press", {}, {}},
      {5, names.title, "A frame's title", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.context) + " " + c.payload);
    // Only the recordings are emptied between rows; what PageEvents itself remembers carries over.
    t.sink->events.clear();
    t.routed.clear();
    t.binding(c.context, c.name, c.payload);
    EXPECT_EQ(t.sink->events, c.emitted);
    EXPECT_EQ(t.routed, c.routed);
  }
}

TEST(PageEvents, ALoadErrorIsReportedOnceForMainDocumentsOnly) {
  EventsWithoutBrowser t;
  t.events.onRequestWillBeSent(
      Json{{"type", "Document"}, {"frameId", kMainFrame}, {"requestId", "L1"}, {"loaderId", "L1"}});
  t.events.onRequestWillBeSent(Json{
      {"type", "Document"}, {"frameId", "child-frame"}, {"requestId", "L2"}, {"loaderId", "L2"}});
  // The child frame's failure comes first and must leave no event, or the list compared at the end
  // would hold two.
  t.events.onLoadingFailed(Json{{"requestId", "L2"}, {"errorText", "net::ERR_FAILED"}});
  t.events.onLoadingFailed(Json{{"requestId", "L1"}, {"errorText", "net::ERR_NAME_NOT_RESOLVED"}});
  // The same failure of L1 arrives a second time by another way, and the single expected event
  // shows that it is not repeated.
  t.events.reportLoadError("L1", "net::ERR_NAME_NOT_RESOLVED");  // Page.navigate's reply
  // The status travels as a 64-bit integer. The expected number comes from the mapping function
  // itself, so this checks which failure is reported and how often, not the mapping.
  const Value reported = t.emitted(
      event::kOnLoadError,
      static_cast<std::int64_t>(webErrorStatusFromNetError("net::ERR_NAME_NOT_RESOLVED")));
  EXPECT_EQ(t.sink->events, std::vector<Value>{reported});
}

TEST(PageEvents, ANewPageForgetsTheOldDocument) {
  EventsWithoutBrowser t;
  t.context(2, kMainFrame, kTrusted, false, kHostWorldName);
  t.context(1, kMainFrame, kTrusted, true);
  t.context(3, "child-frame", kTrusted, true);
  // Full screen is switched on so that the reset has something to take back.
  t.binding(1, t.view.bindings.fullScreen, "true");
  t.events.setLoading(true);
  ASSERT_NE(t.events.hostWorld(), nullptr);
  EXPECT_EQ(t.events.hostWorld()->uniqueId, "unique-2");
  EXPECT_EQ(t.events.documentWebOrigin(), kTrusted);
  EXPECT_TRUE(t.events.showsFrame("child-frame"));
  // Emptied here so that the next comparison holds only what reset() emits.
  t.sink->events.clear();

  t.events.reset();
  EXPECT_EQ(t.sink->events,
            std::vector<Value>{t.emitted(event::kContainsFullScreenElementChanged, false)});
  EXPECT_EQ(t.events.hostWorld(), nullptr);
  EXPECT_EQ(t.events.documentWebOrigin(), "");
  EXPECT_FALSE(t.events.showsFrame("child-frame"));
  t.events.setLoading(true);  // the new page's load is news again
  // The second true gets through because reset() forgot the first; reset() itself reports no false
  // to the loading link.
  EXPECT_EQ(t.loading, (std::vector<bool>{true, true}));
}

// A navigation of the main frame to another document is loading, also where the browser's own
// report of the start went before the page was attached (a window without an opener).
TEST(PageEvents, AMainFrameNavigationToAnotherDocumentStartsLoading) {
  // Loading starts only when both hold: the frame is the main one and the navigation leads to
  // another document. A reload counts as one, while a move within the same document does not.
  const struct {
    const char* frameId;
    const char* navigationType;
    bool loads;
  } cases[] = {
      {kMainFrame, "differentDocument", true},        {kMainFrame, "reload", true},
      {kMainFrame, "historyDifferentDocument", true}, {kMainFrame, "sameDocument", false},
      {kMainFrame, "historySameDocument", false},     {"child-frame", "differentDocument", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.frameId) + " " + c.navigationType);
    EventsWithoutBrowser t;
    t.events.onFrameStartedNavigating(
        Json{{"frameId", c.frameId}, {"navigationType", c.navigationType}, {"loaderId", "L1"}});
    // The browser's own report follows for other pages; it is no second start.
    if (c.loads) t.events.onFrameStartedLoading(Json{{"frameId", kMainFrame}});
    t.events.onLifecycleEvent(Json{{"frameId", kMainFrame}, {"name", "load"}});
    t.events.onFrameStoppedLoading(Json{{"frameId", kMainFrame}});
    // Two signs of an end were sent, yet one false is expected. Where no load began, neither of
    // them may report anything.
    EXPECT_EQ(t.loading, c.loads ? (std::vector<bool>{true, false}) : (std::vector<bool>{}));
  }
}

// The document being left may finish loading after the next navigation started: the view still
// loads until that one is done.
TEST(PageEvents, TheLeftDocumentsLoadIsNoEndOfTheNextNavigation) {
  EventsWithoutBrowser t;
  t.events.onFrameStartedNavigating(
      Json{{"frameId", kMainFrame}, {"navigationType", "differentDocument"}, {"loaderId", "L2"}});
  // This "load" comes before any commit of L2 has been seen, so it is taken for the document being
  // left, and the list still holds the single true.
  t.events.onLifecycleEvent(Json{{"frameId", kMainFrame}, {"name", "load"}});
  EXPECT_EQ(t.loading, std::vector<bool>{true});
  // Nothing committed, but the browser stopped (a download, a response without content).
  t.events.onFrameStoppedLoading(Json{{"frameId", kMainFrame}});
  EXPECT_EQ(t.loading, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace host
