// The decoding of host events, end to end: a fake host sends each message on the event channel,
// and the test records what reaches the ten streams and the unhandled-error sink.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "stream_recorder.h"

namespace webview_testing {
namespace {

// Passing nullptr still puts a "value" key in the map, holding null. This lets UrlNull and
// UrlMissing test two different messages.
Value event(const char* type, Value value) { return Value(Map{{"type", type}, {"value", value}}); }
// Leaves the "value" key out altogether, for the cases where a known type arrives with nothing to
// decode.
Value eventWithoutValue(const char* type) { return Value(Map{{"type", type}}); }

// The depth counts brackets that are open at once: 3 gives "[[[]]]", where the innermost array is
// empty.
std::string nestedArrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}
// An object key needs a value, so the innermost object holds the number 1, which adds no level of
// its own: 2 gives {"a":{"a":1}}.
std::string nestedObjects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

// One host message and all it may cause. The name becomes part of the test's name, so it must be
// unique in the table and made of letters, digits and underscores. The expected events leave out
// the sentinel title that the test itself sends.
struct DecodeCase {
  std::string name;
  Value message;
  std::vector<std::string> expectedEvents;
  std::string expectedUnhandled;  // "" when nothing may be reported
};

// gtest finds this overload through the argument's namespace and prints the short name, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// The table tells three outcomes apart. A value that is absent or of the wrong kind is a
// TypeError, and numbers are not converted: 7.0 is refused where 7 is accepted. A value of the
// right kind but outside its set is a RangeError, such as load error 19 when 18 is the last. An
// unknown or missing "type" gives neither an event nor a report. Cursor names differ from browser
// states here: an unknown cursor becomes basic, while an unknown state is an error.
std::vector<DecodeCase> decodeCases() {
  // The inner pair is the last level: 511 + 1 = 512. The case that uses it expects the same
  // brackets back, and its neighbour with 513 must fail.
  const std::string deepest512 =
      std::string(511, '[') + "[]" + std::string(511, ']');  // 512 levels: accepted
  return {
      // 1: urlChanged
      {"UrlText", event("urlChanged", "https://a.example/x"), {"url https://a.example/x"}, ""},
      {"UrlInt", event("urlChanged", 5), {}, "TypeError"},
      {"UrlMissing", eventWithoutValue("urlChanged"), {}, "TypeError"},
      {"UrlNull", event("urlChanged", nullptr), {}, "TypeError"},
      // 2: onLoadError
      {"LoadErrorTimeout", event("onLoadError", 7), {"loadError 7"}, ""},
      {"LoadErrorFirst", event("onLoadError", 0), {"loadError 0"}, ""},
      {"LoadErrorLast", event("onLoadError", 18), {"loadError 18"}, ""},
      {"LoadErrorPastEnd", event("onLoadError", 19), {}, "RangeError"},
      {"LoadErrorNegative", event("onLoadError", -1), {}, "RangeError"},
      {"LoadErrorWholeDouble", event("onLoadError", 7.0), {}, "TypeError"},
      {"LoadErrorMissing", eventWithoutValue("onLoadError"), {}, "TypeError"},
      // 3: loadingStateChanged
      {"LoadingCompleted", event("loadingStateChanged", 2), {"loadingState 2"}, ""},
      {"LoadingNone", event("loadingStateChanged", 0), {"loadingState 0"}, ""},
      {"LoadingPastEnd", event("loadingStateChanged", 3), {}, "RangeError"},
      {"LoadingNegative", event("loadingStateChanged", -1), {}, "RangeError"},
      {"LoadingHuge", event("loadingStateChanged", INT64_MIN), {}, "RangeError"},
      {"LoadingWholeDouble", event("loadingStateChanged", 1.0), {}, "TypeError"},
      {"LoadingText", event("loadingStateChanged", "1"), {}, "TypeError"},
      {"LoadingMissing", eventWithoutValue("loadingStateChanged"), {}, "TypeError"},
      // 4: historyChanged
      {"History",
       event("historyChanged", Map{{"canGoBack", true}, {"canGoForward", false}}),
       {"history"},
       ""},
      {"HistoryForwardMissing", event("historyChanged", Map{{"canGoBack", true}}), {}, "TypeError"},
      {"HistoryBackMissing", event("historyChanged", Map{{"canGoForward", true}}), {}, "TypeError"},
      {"HistoryBackNotBool",
       event("historyChanged", Map{{"canGoBack", 1}, {"canGoForward", true}}),
       {},
       "TypeError"},
      {"HistoryForwardNull",
       event("historyChanged", Map{{"canGoBack", false}, {"canGoForward", nullptr}}),
       {},
       "TypeError"},
      {"HistoryNotMap", event("historyChanged", List{true, false}), {}, "TypeError"},
      {"HistoryMissing", eventWithoutValue("historyChanged"), {}, "TypeError"},
      // 5, 6: securityStateChanged, titleChanged
      {"Security", event("securityStateChanged", "secure"), {"security secure"}, ""},
      {"SecurityBool", event("securityStateChanged", true), {}, "TypeError"},
      {"SecurityMissing", eventWithoutValue("securityStateChanged"), {}, "TypeError"},
      {"Title", event("titleChanged", "Payslips"), {"title Payslips"}, ""},
      {"TitleEmpty", event("titleChanged", ""), {"title "}, ""},
      {"TitleList", event("titleChanged", List{"a"}), {}, "TypeError"},
      {"TitleMissing", eventWithoutValue("titleChanged"), {}, "TypeError"},
      // 7: cursorChanged
      {"CursorGrab", event("cursorChanged", "grab"), {"cursor grab"}, ""},
      {"CursorOtherCase", event("cursorChanged", "Grab"), {"cursor basic"}, ""},
      {"CursorUnknown", event("cursorChanged", "pointer"), {"cursor basic"}, ""},
      {"CursorLast", event("cursorChanged", "zoomOut"), {"cursor zoomOut"}, ""},
      {"CursorMissing", eventWithoutValue("cursorChanged"), {}, "TypeError"},
      {"CursorInt", event("cursorChanged", 13), {}, "TypeError"},
      // 8: webMessageReceived: every failure is an error event, never unhandled
      {"WebMessageObject",
       event("webMessageReceived", R"({"b":1,"a":[true,null,2.5,"x",{}]})"),
       {R"(webMessage {"b": 1, "a": [true, null, 2.5, "x", {}]})"},
       ""},
      {"WebMessageNullLiteral", event("webMessageReceived", "null"), {"webMessage null"}, ""},
      {"WebMessageInvalid",
       event("webMessageReceived", "{\"a\":"),
       {"webMessage error JsonFormatError"},
       ""},
      {"WebMessageEmpty",
       event("webMessageReceived", ""),
       {"webMessage error JsonFormatError"},
       ""},
      {"WebMessageNotText",
       event("webMessageReceived", Map{{"a", 1}}),
       {"webMessage error TypeError"},
       ""},
      {"WebMessageMissing",
       eventWithoutValue("webMessageReceived"),
       {"webMessage error TypeError"},
       ""},
      {"WebMessageDeep512",
       event("webMessageReceived", deepest512),
       {"webMessage " + std::string(512, '[') + std::string(512, ']')},
       ""},
      {"WebMessageDeep513",
       event("webMessageReceived", nestedArrays(513)),
       {"webMessage error JsonFormatError"},
       ""},
      {"WebMessageDeepObjects",
       event("webMessageReceived", nestedObjects(513)),
       {"webMessage error JsonFormatError"},
       ""},
      {"WebMessageVeryDeep",
       event("webMessageReceived", nestedArrays(100000)),
       {"webMessage error JsonFormatError"},
       ""},
      // 9: containsFullScreenElementChanged
      {"FullScreenTrue", event("containsFullScreenElementChanged", true), {"fullScreen true"}, ""},
      {"FullScreenFalse",
       event("containsFullScreenElementChanged", false),
       {"fullScreen false"},
       ""},
      {"FullScreenInt", event("containsFullScreenElementChanged", 1), {}, "TypeError"},
      {"FullScreenMissing", eventWithoutValue("containsFullScreenElementChanged"), {}, "TypeError"},
      // 10: browserStateChanged
      {"BrowserRunning", event("browserStateChanged", "running"), {"browserState running"}, ""},
      {"BrowserRecovering",
       event("browserStateChanged", "recovering"),
       {"browserState recovering"},
       ""},
      {"BrowserFailed", event("browserStateChanged", "failed"), {"browserState failed"}, ""},
      {"BrowserUnresponsive",
       event("browserStateChanged", "unresponsive"),
       {"browserState unresponsive"},
       ""},
      {"BrowserOtherCase", event("browserStateChanged", "Failed"), {}, "RangeError"},
      {"BrowserUnknown", event("browserStateChanged", "crashed"), {}, "RangeError"},
      {"BrowserEmpty", event("browserStateChanged", ""), {}, "RangeError"},
      {"BrowserInt", event("browserStateChanged", 2), {}, "TypeError"},
      {"BrowserMissing", eventWithoutValue("browserStateChanged"), {}, "TypeError"},
      // The message itself
      {"MessageList", Value(List{"urlChanged", "https://a.example/"}), {}, "TypeError"},
      {"MessageText", Value("urlChanged"), {}, "TypeError"},
      {"MessageNull", Value(), {}, "TypeError"},
      {"TypeMissing", Value(Map{{"value", "https://a.example/"}}), {}, ""},
      {"TypeNotText", Value(Map{{"type", 1}, {"value", "https://a.example/"}}), {}, ""},
      {"TypeUnknown", event("pageCrashed", true), {}, ""},
      {"TypeOtherCase", event("UrlChanged", "https://a.example/"), {}, ""},
      {"ExtraKeysIgnored",
       Value(Map{{"extra", 1}, {"value", "https://a.example/"}, {"type", "urlChanged"}}),
       {"url https://a.example/"},
       ""},
  };
}

// WithParamInterface adds the parameter to a fixture that plain TEST_F tests use as well, so both
// kinds of test share one setup.
class EventDecoding : public ControllerFixture, public ::testing::WithParamInterface<DecodeCase> {};

// Each case is followed by a title event: once it arrives, the case's message has been decoded
// and its events delivered, and the decoder has gone on to the next message as usual.
TEST_P(EventDecoding, AddsToTheRightStreamOrReports) {
  const DecodeCase& c = GetParam();
  // The fake host throws when it sends an event that nobody listens for, so the controller is set
  // up before anything is sent.
  initializeController();
  // Subscribes before the first message goes out, so that the case's own events are recorded and
  // not just the sentinel.
  StreamRecorder recorder(controller, access);
  host.sendEvent(c.message);
  host.sendEvent(event("titleChanged", "sentinel"));
  // The emptiness check comes first because back() on an empty vector is undefined. No case in the
  // table uses the title "sentinel", so the wait can't end on the case's own event. ASSERT also
  // keeps a timed-out run from reaching the pop_back() below.
  ASSERT_TRUE(testing_support::runUntil(
      [&] { return !recorder.events().empty() && recorder.events().back() == "title sentinel"; }));

  // A copy, since the recorder only hands out a const reference and the sentinel has to come off
  // before comparing. What is left must match exactly, so a surplus event on another stream fails
  // the case too.
  std::vector<std::string> events = recorder.events();
  events.pop_back();
  EXPECT_EQ(events, c.expectedEvents);
  // Errors are compared by kind alone; their messages are printed only when the comparison fails.
  std::vector<std::string> reported;
  for (const auto& error : unhandled.errors()) reported.push_back(errorKind(error));
  // An empty expectation stands for an empty list, not for a list holding one empty string.
  // Otherwise exactly one report must have been made, so an error reported twice fails.
  EXPECT_EQ(reported, c.expectedUnhandled.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.expectedUnhandled})
      << ::testing::PrintToString(unhandled.messages());
}

// The generator names each test after its case instead of its index, so a failure reads
// Messages/EventDecoding.AddsToTheRightStreamOrReports/UrlInt and inserting a case doesn't rename
// the others.
INSTANTIATE_TEST_SUITE_P(Messages, EventDecoding, ::testing::ValuesIn(decodeCases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) {
                           return info.param.name;
                         });

// Only a whole, valid history event changes what the controller knows about going back.
TEST_F(ControllerFixture, CanGoBackIsWhatTheLastValidHistoryEventSaid) {
  // Before any history event the answer is unknown, which is kept apart from false.
  EXPECT_EQ(controller.canGoBack(), std::nullopt);
  // Decodes directly, without the host or the event loop, so an error is thrown to the test
  // instead of ending in the sink.
  access.decodeEvent(event("historyChanged", Map{{"canGoBack", true}, {"canGoForward", false}}));
  EXPECT_EQ(controller.canGoBack(), true);
  // The message carries a valid canGoBack of false but no canGoForward. A decoder that stored the
  // first field before checking the second would throw as well, yet leave false behind; the next
  // line rules that out.
  EXPECT_THROW(access.decodeEvent(event("historyChanged", Map{{"canGoBack", false}})),
               messaging::TypeError);
  EXPECT_EQ(controller.canGoBack(), true);
  // A complete event does replace the value, so the true above was kept because the event was
  // refused and not because the value is fixed.
  access.decodeEvent(event("historyChanged", Map{{"canGoBack", false}, {"canGoForward", true}}));
  EXPECT_EQ(controller.canGoBack(), false);
}

TEST_F(ControllerFixture, HostErrorEventsGoToTheSinkAndDecodingGoesOn) {
  initializeController();
  StreamRecorder recorder(controller, access);
  // The error goes out ahead of an ordinary event, which can only be recorded if the subscription
  // outlives the error.
  host.sendErrorEvent("E_EVENT");
  host.sendEvent(event("loadingStateChanged", 1));
  // One recorded line is enough to wait for. That it is the loading state shows that the error put
  // nothing on the recorded streams.
  ASSERT_TRUE(testing_support::runUntil([&] { return recorder.events().size() == 1; }));
  EXPECT_EQ(recorder.events()[0], "loadingState 1");
  ASSERT_EQ(unhandled.count(), 1u);
  // errorAs gives null for an exception of another type, hence the ASSERT before the code is read.
  const auto* error = testing_support::errorAs<messaging::PlatformException>(unhandled.errors()[0]);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), "E_EVENT");
}

}  // namespace
}  // namespace webview_testing
