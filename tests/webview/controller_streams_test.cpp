// The ten streams: their kinds and how they deliver, hold and drop events.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controller_fixture.h"

namespace webview_testing {
namespace {

using webview::CursorKind;
using webview::LoadingState;

// Builds a message in the form the decoder takes: a map with the event name under "type" and its
// payload under "value".
Value event(const char* type, Value value) { return Value(Map{{"type", type}, {"value", value}}); }

// Listens with a listener that counts; returns the subscription.
template <class T>
async::StreamSubscription count(const async::Stream<T>& stream, int& counter) {
  // The counter is captured by reference, so it must outlive the subscription.
  return stream.listen([&counter](const T&) { ++counter; });
}

// One row of the table of stream kinds. The streams carry different element types, so each row
// hides its own behind a function with a common signature.
struct StreamKind {
  const char* name;
  bool broadcast;
  // Subscribes twice (the second may throw) and returns how many listens succeeded.
  std::function<int(webview::WebviewController&, webview::WebviewControllerTestAccess&)>
      listenTwice;
};

// Tells the two kinds apart by behavior: a broadcast stream takes both listeners and gives 2, a
// single-subscription stream throws a logic_error on the second listen and gives 1.
template <class T>
int listenTwice(const async::Stream<T>& stream) {
  int listened = 0;
  // Keeps the first subscription until the loop ends, so the second listen meets a stream that is
  // still in use.
  std::vector<async::StreamSubscription> subscriptions;
  for (int i = 0; i < 2; ++i) {
    try {
      subscriptions.push_back(stream.listen([](const T&) {}));
      // Skipped when listen throws, so refused attempts are not counted.
      ++listened;
    } catch (const std::logic_error&) {
    }
  }
  // Leaves no listener behind on the controller, which the rows share.
  for (auto& subscription : subscriptions) subscription.cancel();
  return listened;
}

// Checks the kind by subscribing for real, then compares isBroadcast with that for one stream of
// each kind.
TEST_F(ControllerFixture, StreamsHaveTheirKinds) {
  const StreamKind kinds[] = {
      {"urlStream", false, [](auto& c, auto&) { return listenTwice(c.urlStream()); }},
      {"loadingState", true, [](auto& c, auto&) { return listenTwice(c.loadingState()); }},
      {"loadErrorStream", false, [](auto& c, auto&) { return listenTwice(c.loadErrorStream()); }},
      {"historyStream", false, [](auto& c, auto&) { return listenTwice(c.historyStream()); }},
      {"securityStateStream", false,
       [](auto& c, auto&) { return listenTwice(c.securityStateStream()); }},
      {"titleStream", false, [](auto& c, auto&) { return listenTwice(c.titleStream()); }},
      {"_cursor", true, [](auto&, auto& a) { return listenTwice(a.cursor()); }},
      {"cursorStream", true, [](auto& c, auto&) { return listenTwice(c.cursorStream()); }},
      {"webMessageStream", false, [](auto& c, auto&) { return listenTwice(c.webMessageStream()); }},
      {"fullScreenStream", true, [](auto& c, auto&) { return listenTwice(c.fullScreenStream()); }},
      {"browserStateStream", true,
       [](auto& c, auto&) { return listenTwice(c.browserStateStream()); }},
  };
  for (const StreamKind& kind : kinds) {
    // Adds the stream's name to a failure message, since the rows share one expectation.
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(kind.listenTwice(controller, access), kind.broadcast ? 2 : 1);
  }
  EXPECT_TRUE(controller.loadingState().isBroadcast());
  EXPECT_FALSE(controller.urlStream().isBroadcast());
}

// The codes 1, 2 and 0 are sent out of numerical order, so the expected loading,
// navigationCompleted, none shows that arrival order is kept.
TEST_F(ControllerFixture, ListenersGetEventsLaterInOrder) {
  std::vector<LoadingState> states;
  auto subscription =
      controller.loadingState().listen([&](LoadingState state) { states.push_back(state); });
  access.decodeEvent(event("loadingStateChanged", 1));
  access.decodeEvent(event("loadingStateChanged", 2));
  access.decodeEvent(event("loadingStateChanged", 0));
  EXPECT_TRUE(states.empty()) << "delivery waits until the decoder has returned";
  drainEvents();
  EXPECT_EQ(states,
            (std::vector<LoadingState>{LoadingState::loading, LoadingState::navigationCompleted,
                                       LoadingState::none}));
}

// Shows both sides of broadcasting: an event without a listener is gone for good, and an event
// with several listeners reaches each of them.
TEST_F(ControllerFixture, BroadcastDropsEventsNobodyHearsAndServesEveryListener) {
  access.decodeEvent(event("loadingStateChanged", 1));  // nobody listens: lost
  access.decodeEvent(event("cursorChanged", "wait"));
  // Run before anyone subscribes, so the two events are already dropped and cannot turn up in the
  // list below.
  drainEvents();

  std::vector<std::string> heard;
  // The four listeners write to one list, with a letter marking who heard the event, so the order
  // between listeners can be checked too.
  auto a = controller.loadingState().listen(
      [&](LoadingState s) { heard.push_back("a" + std::to_string(webview::position(s))); });
  auto b = controller.loadingState().listen(
      [&](LoadingState s) { heard.push_back("b" + std::to_string(webview::position(s))); });
  auto c = access.cursor().listen(
      [&](CursorKind k) { heard.push_back("c" + std::string(webview::cursorName(k))); });
  auto d = controller.cursorStream().listen(
      [&](CursorKind k) { heard.push_back("d" + std::string(webview::cursorName(k))); });
  access.decodeEvent(event("loadingStateChanged", 2));
  access.decodeEvent(event("cursorChanged", "text"));
  drainEvents();
  // Listeners of one stream run in the order they subscribed, and the loading event sent first is
  // delivered before the cursor event. The cursor event reaches both cursor streams.
  EXPECT_EQ(heard, (std::vector<std::string>{"a2", "b2", "ctext", "dtext"}));

  heard.clear();
  // Cancelling one listener leaves the other on the same stream working, hence b0 alone.
  a.cancel();
  access.decodeEvent(event("loadingStateChanged", 0));
  drainEvents();
  EXPECT_EQ(heard, std::vector<std::string>{"b0"});
}

// Events sent before anyone listens wait in the stream, in contrast to the broadcast case above.
TEST_F(ControllerFixture, SingleSubscriptionHoldsEventsForItsFirstListener) {
  access.decodeEvent(event("urlChanged", "https://a.example/1"));
  access.decodeEvent(event("urlChanged", "https://a.example/2"));
  // A lone brace is not valid JSON, so the decoder puts an error on the message stream instead of
  // a value. It stays there unread until the listener at the end of the test.
  access.decodeEvent(event("webMessageReceived", "{"));
  drainEvents();

  std::vector<std::string> urls;
  auto subscription =
      controller.urlStream().listen([&](const std::string& u) { urls.push_back(u); });
  // Sent while the two held addresses may still be waiting for delivery; it must come after them,
  // not overtake them.
  access.decodeEvent(event("urlChanged", "https://a.example/3"));
  drainEvents();
  EXPECT_EQ(urls, (std::vector<std::string>{"https://a.example/1", "https://a.example/2",
                                            "https://a.example/3"}));

  int errors = 0;
  auto messages = controller.webMessageStream().listen([](const Value&) {},
                                                       [&](std::exception_ptr) { ++errors; });
  drainEvents();
  EXPECT_EQ(errors, 1) << "held error events are delivered too";
}

// Nobody reads six of the streams in the app: what they hold while unread stays bounded, the
// oldest events going first.
TEST_F(ControllerFixture, UnreadSingleSubscriptionStreamsKeepOnlyTheLatest256) {
  // With 300 events sent and room for 256, the first 44 are dropped, so what is left runs from
  // number 44 to number 299.
  constexpr int kAdded = 300, kKept = 256;
  for (int i = 0; i < kAdded; ++i) {
    access.decodeEvent(event("urlChanged", "u" + std::to_string(i)));
    access.decodeEvent(event("securityStateChanged", "s" + std::to_string(i)));
    access.decodeEvent(event("titleChanged", "t" + std::to_string(i)));
    // The remainder keeps the codes from 0 to 18 while still varying them, so the oldest one kept
    // can be recognized.
    access.decodeEvent(event("onLoadError", i % 19));
    // These events are identical, so for this stream only the number delivered can be checked, not
    // which ones survived.
    access.decodeEvent(event("historyChanged", Map{{"canGoBack", true}, {"canGoForward", false}}));
    // Decimal digits alone are valid JSON, so the text "44" is decoded and arrives as the number
    // 44.
    access.decodeEvent(event("webMessageReceived", std::to_string(i)));
  }
  std::vector<std::string> urls, states, titles;
  std::vector<webview::WebErrorStatus> errors;
  int history = 0;
  std::vector<Value> messages;
  auto s1 = controller.urlStream().listen([&](const std::string& v) { urls.push_back(v); });
  auto s2 =
      controller.securityStateStream().listen([&](const std::string& v) { states.push_back(v); });
  auto s3 = controller.titleStream().listen([&](const std::string& v) { titles.push_back(v); });
  auto s4 =
      controller.loadErrorStream().listen([&](webview::WebErrorStatus v) { errors.push_back(v); });
  auto s5 = count(controller.historyStream(), history);
  auto s6 = controller.webMessageStream().listen([&](const Value& v) { messages.push_back(v); });
  drainEvents();

  // Gives 44; as the numbering starts at 0, this is the first event that was not pushed out.
  const int firstKept = kAdded - kKept;
  ASSERT_EQ(urls.size(), static_cast<std::size_t>(kKept));
  EXPECT_EQ(urls.front(), "u" + std::to_string(firstKept));
  EXPECT_EQ(urls.back(), "u" + std::to_string(kAdded - 1));
  ASSERT_EQ(states.size(), static_cast<std::size_t>(kKept));
  EXPECT_EQ(states.front(), "s" + std::to_string(firstKept));
  ASSERT_EQ(titles.size(), static_cast<std::size_t>(kKept));
  EXPECT_EQ(titles.front(), "t" + std::to_string(firstKept));
  ASSERT_EQ(errors.size(), static_cast<std::size_t>(kKept));
  // 44 % 19 is 6, the code carried by the oldest error still held.
  EXPECT_EQ(webview::position(errors.front()), firstKept % 19);
  EXPECT_EQ(history, kKept);
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(kKept));
  EXPECT_EQ(messages.front(), Value(firstKept));
  // Together with the size and the first entry, this shows that the newest events are the ones
  // kept.
  EXPECT_EQ(messages.back(), Value(kAdded - 1));
}

}  // namespace
}  // namespace webview_testing
