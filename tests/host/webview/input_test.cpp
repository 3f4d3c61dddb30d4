// Keyboard, mouse and touch input against real headless Chromium: what the page receives.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "page_views.h"
#include "shared_browser.h"
#include "test_frame_source.h"

namespace webview_test {
namespace {

constexpr int kCtrl = protocol::kModifierControl;
constexpr int kShift = protocol::kModifierShift;

// A view on the input probe page, with the page's layout (centres of elements by id).
struct InputPage {
  std::unique_ptr<View> view;
  Json layout;

  double x(const char* id) const { return layout[id][0].get<double>(); }
  double y(const char* id) const { return layout[id][1].get<double>(); }
  void click(const char* id, int button = 1) { view->click(x(id), y(id), button); }

  std::optional<Json> waitFor(const std::function<bool(const Json&)>& accept, std::size_t from) {
    return view->events().waitForMessage(accept, from);
  }
  // The next report of a field's value.
  bool fieldBecomes(const char* field, const std::string& value, std::size_t from) {
    return waitFor(
               [&](const Json& m) {
                 return m.value("input", "") == field && m.value("value", "") == value;
               },
               from)
        .has_value();
  }
  std::size_t mark() const { return view->events().size(); }
};

InputPage openInputPage() {
  InputPage page;
  auto* shared = sharedBrowser();
  if (!shared) return page;
  page.view = openSizedView(*shared->harness);
  if (!page.view) return page;
  page.layout = loadWithLayout(*page.view, shared->pages.url("/input.html"));
  return page;
}

// Every command sent without waiting was answered, and with success.
void expectAllSucceeded(std::vector<std::future<MethodResult>>& answers) {
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(kWait), std::future_status::ready);
    const MethodResult result = answer.get();
    EXPECT_EQ(result.kind, MethodResult::Kind::Success) << describe(result);
  }
}

std::string sortedChars(std::string text) {
  std::sort(text.begin(), text.end());
  return text;
}

// The fields' last reported values (by field), from `mark` on, once `total` characters are in
// them or the wait is over. A click lands anywhere in a field's text, so each value comes with
// its characters sorted: the fields' contents are compared, not their order.
std::map<std::string, std::string> typedIntoFields(View& view, std::size_t mark,
                                                   std::size_t total) {
  std::map<std::string, std::string> values;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    values.clear();
    std::size_t typed = 0;
    const auto events = view.events().snapshot();
    for (std::size_t i = mark; i < events.size(); ++i) {
      const auto& fields = events[i].asMap();
      if (fields.find("type")->asString() != event::kWebMessageReceived) continue;
      const Json message = Json::parse(fields.find("value")->asString());
      if (message.contains("input")) values[message["input"]] = message["value"];
    }
    for (const auto& [field, value] : values) typed += value.size();
    if (typed >= total) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (auto& [field, value] : values) value = sortedChars(value);
  return values;
}

TEST(HostKeyboard, TypingEditingKeysAndShortcutsWorkInFields) {
  InputPage page = openInputPage();
  ASSERT_FALSE(page.layout.is_null());
  View& view = *page.view;

  // Typed right after the click, the first key included, into the field the click focused
  // (with the display source the click goes through the X server and the keys through DevTools).
  std::size_t mark = page.mark();
  page.click("first");
  view.type("Hello");
  EXPECT_TRUE(page.fieldBecomes("first", "Hello", mark));

  mark = page.mark();
  view.press("Tab");
  EXPECT_TRUE(page.waitFor([](const Json& m) { return m.value("focus", "") == "second"; }, mark));
  view.type("world");
  EXPECT_TRUE(page.fieldBecomes("second", "world", mark));
  mark = page.mark();
  view.press("Tab", kShift);
  EXPECT_TRUE(page.waitFor([](const Json& m) { return m.value("focus", "") == "first"; }, mark));

  // Editing keys: End, Backspace, Home, Delete, arrows.
  view.press("End");
  view.press("Backspace");
  EXPECT_TRUE(page.fieldBecomes("first", "Hell", mark));
  view.press("Home");
  view.press("Delete");
  EXPECT_TRUE(page.fieldBecomes("first", "ell", mark));
  view.press("ArrowRight");
  view.type("X");
  EXPECT_TRUE(page.fieldBecomes("first", "eXll", mark));

  // Ctrl+A, C in the first field; Ctrl+A, V in the second; Ctrl+X; Ctrl+Z.
  view.press("a", kCtrl);
  view.press("c", kCtrl);
  view.press("Tab");
  mark = page.mark();
  view.press("a", kCtrl);
  view.press("v", kCtrl);
  EXPECT_TRUE(page.fieldBecomes("second", "eXll", mark));
  mark = page.mark();
  view.press("a", kCtrl);
  view.press("x", kCtrl);
  EXPECT_TRUE(page.fieldBecomes("second", "", mark));
  mark = page.mark();
  view.press("z", kCtrl);
  EXPECT_TRUE(page.fieldBecomes("second", "eXll", mark));

  // Enter submits the form.
  mark = page.mark();
  view.press("Enter");
  EXPECT_TRUE(page.waitFor(
      [](const Json& m) {
        return m.value("submitted", Json()) == Json::array({"eXll", "eXll"});
      },
      mark));
}

// The UI sends input without waiting for each answer. Text typed or pasted into one field and
// a click into the next at once land in the order given, each character in its field, with
// either frame source (with the display the click goes through the X server and the keys
// through DevTools; a paste goes through the page's script before its text goes in).
TEST(HostKeyboard, KeysAndClicksSentWithoutWaitingLandInTheOrderGiven) {
  for (const bool pasted : {false, true}) {
    SCOPED_TRACE(pasted ? "pasted" : "typed");
    InputPage page = openInputPage();
    ASSERT_FALSE(page.layout.is_null());
    View& view = *page.view;
    const std::size_t mark = page.mark();
    page.click("first");
    ASSERT_TRUE(page.waitFor([](const Json& m) { return m.value("focus", "") == "first"; }, mark));

    constexpr int kRounds = 12;
    std::vector<std::future<MethodResult>> answers;
    auto enter = [&](const std::string& text) {
      if (pasted) {
        answers.push_back(view.callLater(method::kPaste, Map{{"text", text}}));
      } else {
        view.typeWithoutWaiting(text, answers);
      }
    };
    std::string intoFirst, intoSecond;
    for (int i = 0; i < kRounds; ++i) {
      enter("abc");
      intoFirst += "abc";
      view.clickWithoutWaiting(page.x("second"), page.y("second"), answers);
      enter("xyz");
      intoSecond += "xyz";
      view.clickWithoutWaiting(page.x("first"), page.y("first"), answers);
    }
    ASSERT_NO_FATAL_FAILURE(expectAllSucceeded(answers));

    std::map<std::string, std::string> values =
        typedIntoFields(view, mark, intoFirst.size() + intoSecond.size());
    EXPECT_EQ(values["first"], sortedChars(intoFirst));
    EXPECT_EQ(values["second"], sortedChars(intoSecond));
  }
}

// A field ("main") beside a frame of another site filled by a field ("inner"), each having
// taken the focus from a click. Until the frame's first picture is in the browser's hit tests,
// a click there goes to the page around it: the first is repeated until the frame takes it.
InputPage openFieldBesideAFrame() {
  InputPage page;
  auto* shared = sharedBrowser();
  if (!shared) return page;
  page.view = openSizedView(*shared->harness);
  if (!page.view) return page;
  std::size_t mark = page.mark();
  const std::string frame = shared->pages.url("/framed_keys.html", "localhost");
  const Json layout =
      loadWithLayout(*page.view, shared->pages.url("/frame_keys.html?frame=" + frame));
  if (layout.is_null() ||
      !page.waitFor([](const Json& m) { return m.contains("innerReady"); }, mark)) {
    ADD_FAILURE() << "the page or its frame did not load";
    return page;
  }
  page.layout = layout;
  auto focused = [&](const std::string& field, int tries) {
    for (int i = 0; i < tries; ++i) {
      const std::size_t from = page.mark();
      page.click(field == "inner" ? "frame" : "main");
      if (page.view->events().waitForMessage(
              [&](const Json& m) { return m.value("focus", "") == field; }, from,
              std::chrono::milliseconds(500))) {
        return true;
      }
    }
    ADD_FAILURE() << field << " did not take the focus";
    return false;
  };
  if (!focused("inner", 20) || !focused("main", 1)) page.layout = nullptr;
  return page;
}

// Keys typed at once after a click into a frame of another site, or out of one, go where the
// click put the focus: that frame has a renderer of its own, which tells the browser of the
// focus it took after the click was answered.
TEST(HostKeyboard, KeysAfterAClickIntoOrOutOfAFrameOfAnotherSiteGoWhereItPutTheFocus) {
  InputPage page = openFieldBesideAFrame();
  ASSERT_FALSE(page.layout.is_null());
  View& view = *page.view;
  const std::size_t mark = page.mark();
  constexpr int kRounds = 40;
  std::vector<std::future<MethodResult>> answers;
  std::string intoMain, intoFrame;
  for (int i = 0; i < kRounds; ++i) {
    view.typeWithoutWaiting("abc", answers);
    intoMain += "abc";
    view.clickWithoutWaiting(page.x("frame"), page.y("frame"), answers);
    view.typeWithoutWaiting("xyz", answers);
    intoFrame += "xyz";
    view.clickWithoutWaiting(page.x("main"), page.y("main"), answers);
  }
  ASSERT_NO_FATAL_FAILURE(expectAllSucceeded(answers));
  std::map<std::string, std::string> values =
      typedIntoFields(view, mark, intoMain.size() + intoFrame.size());
  EXPECT_EQ(values["main"], sortedChars(intoMain));
  EXPECT_EQ(values["inner"], sortedChars(intoFrame));
}

// A frame whose renderer is stuck holds the keys after a click for a moment, not for as long as
// it is stuck: the keys typed into the field beside it are in before the frame is back. ("!" in
// the frame's field hangs its renderer for 2 s; it goes in when the renderer is back.)
TEST(HostKeyboard, KeysAfterAClickAreNotHeldByAStuckFrameOfAnotherSite) {
  InputPage page = openFieldBesideAFrame();
  ASSERT_FALSE(page.layout.is_null());
  View& view = *page.view;
  std::size_t mark = page.mark();
  page.click("frame");
  ASSERT_TRUE(page.waitFor([](const Json& m) { return m.value("focus", "") == "inner"; }, mark));
  mark = page.mark();
  std::vector<std::future<MethodResult>> answers;
  view.typeWithoutWaiting("!", answers);
  std::string typed;
  // The second click is away from the first, or the two would be a double click.
  for (const auto& [text, offset] : {std::pair{"abc", 0}, std::pair{"def", 60}}) {
    view.clickWithoutWaiting(page.x("main") + offset, page.y("main"), answers);
    view.typeWithoutWaiting(text, answers);
    typed += text;
    ASSERT_TRUE(page.fieldBecomes("main", typed, mark)) << typed;
  }
  EXPECT_TRUE(
      view.events().waitForMessage([](const Json& m) { return m.value("input", "") == "inner"; },
                                   mark, std::chrono::milliseconds(0)) == std::nullopt)
      << "the keys waited for the frame";
  EXPECT_TRUE(page.fieldBecomes("inner", "!", mark));
  for (auto& answer : answers) ASSERT_EQ(answer.wait_for(kWait), std::future_status::ready);
}

TEST(HostKeyboard, InputMethodComposesThenCommits) {
  InputPage page = openInputPage();
  ASSERT_FALSE(page.layout.is_null());
  std::size_t mark = page.mark();
  page.click("second");
  ASSERT_TRUE(page.waitFor([](const Json& m) { return m.value("focus", "") == "second"; }, mark));
  EXPECT_TRUE(page.view->ok(method::kImeSetComposition,
                            Map{{"text", "にほ"}, {"selectionStart", 2}, {"selectionEnd", 2}}));
  EXPECT_TRUE(page.fieldBecomes("second", "にほ", mark));
  mark = page.mark();
  EXPECT_TRUE(page.view->ok(method::kImeCommitText, Map{{"text", "日本"}}));
  EXPECT_TRUE(page.fieldBecomes("second", "日本", mark));
  // An empty composition ends it without inserting anything.
  mark = page.mark();
  EXPECT_TRUE(page.view->ok(method::kImeSetComposition, Map{{"text", "x"}}));
  EXPECT_TRUE(page.fieldBecomes("second", "日本x", mark));
  mark = page.mark();
  EXPECT_TRUE(page.view->ok(method::kImeSetComposition, Map{{"text", ""}}));
  EXPECT_TRUE(page.fieldBecomes("second", "日本", mark));
}

TEST(HostMouse, CursorShowsWhatIsUnderThePointer) {
  InputPage page = openInputPage();
  ASSERT_FALSE(page.layout.is_null());
  const struct {
    const char* id;
    const char* cursor;
  } cases[] = {{"link", "click"}, {"beta", "text"}, {"blank", "basic"},
               {"first", "text"}, {"go", "basic"},  {"link", "click"}};
  for (const auto& c : cases) {
    const std::size_t mark = page.mark();
    page.view->moveTo(page.x(c.id), page.y(c.id));
    const auto cursor = page.view->events().waitFor(event::kCursorChanged, {}, mark);
    ASSERT_TRUE(cursor) << c.id;
    EXPECT_EQ(*cursor, Value(c.cursor)) << c.id;
  }
}

TEST(HostMouse, DoubleClickSelectsAWordAndTripleClickTheLine) {
  InputPage page = openInputPage();
  ASSERT_FALSE(page.layout.is_null());
  View& view = *page.view;
  view.moveTo(page.x("beta"), page.y("beta"));
  const Value press = Map{{"button", 1}, {"isDown", true}};
  const Value release = Map{{"button", 1}, {"isDown", false}};
  std::size_t mark = page.mark();
  for (int i = 0; i < 2; ++i) {
    view.ok(method::kSetPointerButton, press);
    view.ok(method::kSetPointerButton, release);
  }
  EXPECT_TRUE(page.waitFor([](const Json& m) { return m.value("selection", "") == "beta"; }, mark));
  mark = page.mark();
  view.ok(method::kSetPointerButton, press);
  view.ok(method::kSetPointerButton, release);
  EXPECT_TRUE(page.waitFor(
      [](const Json& m) { return m.value("selection", "") == "alpha beta gamma"; }, mark));
}

TEST(HostMouse, WheelScrollsTheContentAndRightButtonReachesThePage) {
  InputPage page = openInputPage();
  ASSERT_FALSE(page.layout.is_null());
  View& view = *page.view;
  view.moveTo(page.x("blank"), page.y("blank"));
  std::size_t mark = page.mark();
  // Negative dy moves the content up: the page scrolls down.
  EXPECT_TRUE(view.ok(method::kSetScrollDelta, List{0.0, -200.0}));
  EXPECT_TRUE(page.waitFor([](const Json& m) { return m.value("scrollY", 0.0) > 0; }, mark));
  mark = page.mark();
  EXPECT_TRUE(view.ok(method::kSetScrollDelta, List{0.0, 1000.0}));
  EXPECT_TRUE(
      page.waitFor([](const Json& m) { return m.contains("scrollY") && m["scrollY"] == 0; }, mark));

  mark = page.mark();
  view.click(page.x("blank"), page.y("blank"), 2);
  EXPECT_TRUE(page.waitFor([](const Json& m) { return m.value("contextmenu", -1) == 2; }, mark));
}

// Inside the browser the wheel waits for the page's next frame, and keys and presses do not:
// sent right after it without waiting, they still reach the page after it, with either source.
TEST(HostMouse, KeysAndPressesRightAfterTheWheelReachThePageAfterIt) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  const Json layout = loadWithLayout(*view, shared->pages.url("/input_order.html"));
  ASSERT_FALSE(layout.is_null());
  const double x = layout["area"][0].get<double>();
  const double y = layout["area"][1].get<double>();
  view->click(x, y);
  ASSERT_TRUE(view->events().waitForMessage(
      [](const Json& m) { return m.value("seen", "") == "press"; }, 0));
  const std::size_t mark = view->events().size();

  std::vector<std::future<MethodResult>> answers;
  std::vector<std::string> given;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(view->callLater(method::kSetScrollDelta, List{0.0, -30.0}));
    view->typeWithoutWaiting("k", answers);
    answers.push_back(view->callLater(method::kSetScrollDelta, List{0.0, 30.0}));
    view->clickWithoutWaiting(x, y, answers);
    for (const char* seen : {"wheel", "key k", "wheel", "press"}) given.push_back(seen);
  }
  ASSERT_NO_FATAL_FAILURE(expectAllSucceeded(answers));
  std::vector<std::string> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (seen.size() < given.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen.clear();
    const auto events = view->events().snapshot();
    for (std::size_t i = mark; i < events.size(); ++i) {
      const auto& fields = events[i].asMap();
      if (fields.find("type")->asString() != event::kWebMessageReceived) continue;
      const Json message = Json::parse(fields.find("value")->asString());
      if (message.contains("seen")) seen.push_back(message["seen"]);
    }
  }
  EXPECT_EQ(seen, given);
}

// The page decides about its menu: its own when it cancels the event, in any of the ways pages
// do, the app's otherwise; either way the release is the page's.
TEST(HostMouse, ThePageMenuIsThePagesWhenItCancelsTheEventAndTheAppsOtherwise) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  const Json layout = loadWithLayout(*view, shared->pages.url("/context_menu.html"));
  ASSERT_FALSE(layout.is_null());
  const std::size_t mark = view->events().size();
  const std::vector<std::string> areas{"own", "late", "attr", "plain"};
  for (const std::string& id : areas) {
    view->click(layout[id][0].get<double>(), layout[id][1].get<double>(), 2);
  }
  ASSERT_TRUE(view->events().waitForMessage(
      [](const Json& m) { return m.value("on", "") == "plain" && m.value("released", -1) == 2; },
      mark));
  ASSERT_TRUE(view->events().waitFor(event::kContextMenuRequested, {}, mark));
  view->press("ContextMenu");
  ASSERT_TRUE(view->events().waitForMessage(
      [](const Json& m) { return m.value("menuEvent", "") == "body"; }, mark));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // In order: each area's event, and the app's menu only where the page left it.
  std::vector<std::string> seen;
  std::vector<std::string> released;
  const auto events = view->events().snapshot();
  for (std::size_t i = mark; i < events.size(); ++i) {
    const auto& fields = events[i].asMap();
    const std::string type = fields.find("type")->asString();
    if (type == event::kContextMenuRequested) seen.push_back("app menu");
    if (type != event::kWebMessageReceived) continue;
    const Json message = Json::parse(fields.find("value")->asString());
    if (message.contains("menuEvent")) seen.push_back(message["menuEvent"]);
    if (message.value("released", -1) == 2) released.push_back(message["on"]);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"own", "late", "attr", "plain", "app menu", "body",
                                            "app menu"}));
  EXPECT_EQ(released, areas);
}

TEST(HostTouch, ActiveTouchPointsReachThePage) {
  InputPage page = openInputPage();
  ASSERT_FALSE(page.layout.is_null());
  View& view = *page.view;
  const double x = page.x("pad");
  const double y = page.y("pad");
  auto touch = [&](int id, std::int64_t kind, double dx) {
    return view.ok(method::kSetPointerUpdate, List{id, kind, x + dx, y, 8.0, 0.5});
  };
  auto reported = [&](const char* type, std::vector<int> changed, int active, std::size_t from) {
    return page.waitFor(
        [&](const Json& m) {
          return m.value("touch", "") == type && m["changed"] == Json(changed) &&
                 m["active"] == active;
        },
        from);
  };
  std::size_t mark = page.mark();
  touch(1, protocol::kPointerDown, 0);
  const auto start = reported("touchstart", {1}, 1, mark);
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["radius"], 4);
  EXPECT_EQ((*start)["force"], 0.5);
  touch(2, protocol::kPointerDown, 50);
  EXPECT_TRUE(reported("touchstart", {2}, 2, mark));
  mark = page.mark();
  touch(1, protocol::kPointerUpdate, 10);
  EXPECT_TRUE(reported("touchmove", {1}, 2, mark));
  touch(2, protocol::kPointerUp, 50);
  EXPECT_TRUE(reported("touchend", {2}, 1, mark));
  touch(1, protocol::kPointerUp, 10);
  EXPECT_TRUE(reported("touchend", {1}, 0, mark));

  mark = page.mark();
  touch(3, protocol::kPointerDown, 0);
  touch(3, protocol::kPointerCancel, 0);
  EXPECT_TRUE(reported("touchcancel", {3}, 0, mark));
}

TEST(HostPageControls, SelectOpensInThePageAndChoosesWithClicks) {
  if (displaySourceRequested()) {
    GTEST_SKIP() << "the engine's own pop-ups open on the display (display_source_test.cpp)";
  }
  InputPage page = openInputPage();
  ASSERT_FALSE(page.layout.is_null());
  std::size_t mark = page.mark();
  page.click("choice");
  const auto options = page.waitFor([](const Json& m) { return m.contains("options"); }, mark);
  ASSERT_TRUE(options);
  const Json& third = (*options)["options"][2];
  mark = page.mark();
  page.view->click(third[0].get<double>(), third[1].get<double>());
  EXPECT_TRUE(page.waitFor(
      [](const Json& m) {
        return m.value("change", "") == "choice" && m.value("value", "") == "Three";
      },
      mark));
}

TEST(HostPageControls, DateFieldsTakeTypingAndTheCalendar) {
  if (displaySourceRequested()) {
    GTEST_SKIP() << "the engine's own pop-ups open on the display (display_source_test.cpp)";
  }
  InputPage page = openInputPage();
  ASSERT_FALSE(page.layout.is_null());
  std::size_t mark = page.mark();
  page.click("when");
  page.view->type("03152024");
  EXPECT_TRUE(page.waitFor(
      [](const Json& m) {
        return m.value("change", "") == "when" && m.value("value", "") == "2024-03-15";
      },
      mark));

  // The calendar button sits at the right end of the field.
  mark = page.mark();
  page.view->click(page.x("when") + 80, page.y("when"));
  const auto day = page.waitFor([](const Json& m) { return m.contains("calendarDay"); }, mark);
  ASSERT_TRUE(day) << "no calendar opened";
  mark = page.mark();
  page.view->click((*day)["calendarDay"][0].get<double>(), (*day)["calendarDay"][1].get<double>());
  EXPECT_TRUE(page.waitFor(
      [](const Json& m) {
        return m.value("change", "") == "when" && m.value("value", "") == "2024-03-20";
      },
      mark));
}

}  // namespace
}  // namespace webview_test
