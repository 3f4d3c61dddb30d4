// Web messages, full screen and permission requests, on the test pages and the demo portal.

#include <gtest/gtest.h>

#include <thread>

#include "browser_ui_double.h"
#include "page_views.h"
#include "protocol/browser_ui_protocol.h"
#include "shared_browser.h"

namespace webview_test {
namespace {

// A page to click on by element id. Both members stay null when there is no shared browser or no
// view could be opened, so a test checks the layout before it calls click(), which dereferences
// the view.
struct FeaturePage {
  std::unique_ptr<View> view;
  Json layout;

  void click(const char* id) { clickOn(*view, layout, id); }
};

FeaturePage openFeaturePage(const std::string& url) {
  FeaturePage page;
  auto* shared = sharedBrowser();
  if (!shared) return page;
  page.view = openSizedView(*shared->harness);
  if (page.view) page.layout = loadWithLayout(*page.view, url);
  return page;
}

// Demo portal pages: the header has two links, so the third Tab reaches the first button.
void activateThirdFocusable(View& view) {
  // Counts focus stops from the top of a page, so it is meant for a page that has just been
  // loaded: two Tabs pass the header's links, the third lands on the button, and Enter presses it.
  for (int i = 0; i < 3; ++i) view.press("Tab");
  view.press("Enter");
}

TEST(HostWebMessages, TrustedPagesPostJsonText) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  FeaturePage page = openFeaturePage(shared->pages.url("/features.html"));
  ASSERT_FALSE(page.layout.is_null());
  // The log's length before the click. Waiting from this mark leaves out older events and still
  // finds one that arrives before the wait begins.
  std::size_t mark = page.view->events().size();
  page.click("hello");
  const auto text = page.view->events().waitFor(event::kWebMessageReceived, {}, mark);
  ASSERT_TRUE(text);
  // The message reaches the app as JSON text, not as a decoded map, so spacing and key order are
  // part of the comparison.
  EXPECT_EQ(*text, Value(R"({"hello":"from the page","list":[1,2.5,null,true]})"));

  // The portal's own messages page: "Send greeting".
  ASSERT_TRUE(page.view->load(shared->portal.url("/tavrin/messages.php")));
  mark = page.view->events().size();
  activateThirdFocusable(*page.view);
  // With a predicate the wait passes over other messages, such as one the page posts on loading,
  // until the greeting comes.
  EXPECT_TRUE(page.view->events().waitFor(
      event::kWebMessageReceived,
      [](const Value& v) { return v == Value(R"({"kind":"hello","n":1})"); }, mark));
}

TEST(HostWebMessages, OtherOriginsCannotPost) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  auto view = shared->harness->openView();
  ASSERT_TRUE(view);
  // The page on the other host name cannot deliver its layout message either, so the click below
  // goes by fixed coordinates and depends on this size and scale.
  view->ok(method::kSetSize, List{800.0, 600.0, 1.0});
  // Same server, other host name: another origin, not a trusted one.
  const std::size_t mark = view->events().size();
  ASSERT_TRUE(view->load(shared->pages.url("/features.html", "localhost")));
  view->click(110, 225);  // "Hello"
  // The trusted origin's page reports its layout as soon as it has loaded; nothing may come
  // before it.
  ASSERT_TRUE(view->load(shared->pages.url("/features.html")));
  // The mark was taken before both loads, so this is the first message from either page.
  const auto first = view->events().waitFor(event::kWebMessageReceived, {}, mark);
  ASSERT_TRUE(first);
  EXPECT_NE(first->asString().find("layout"), std::string::npos) << first->toString();
}

TEST(HostFullScreen, ReportsEnteringAndLeaving) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  FeaturePage page = openFeaturePage(shared->pages.url("/features.html"));
  ASSERT_FALSE(page.layout.is_null());
  std::size_t mark = page.view->events().size();
  page.click("enter");
  auto change = page.view->events().waitFor(event::kContainsFullScreenElementChanged, {}, mark);
  ASSERT_TRUE(change);
  EXPECT_EQ(*change, Value(true));
  // A new mark is needed here: the wait has no predicate, and from the old mark it would find the
  // entering event again.
  mark = page.view->events().size();
  page.click("leave");
  change = page.view->events().waitFor(event::kContainsFullScreenElementChanged, {}, mark);
  ASSERT_TRUE(change);
  EXPECT_EQ(*change, Value(false));

  // The portal's full screen page, driven by keyboard.
  ASSERT_TRUE(page.view->load(shared->portal.url("/tavrin/fullscreen.php")));
  mark = page.view->events().size();
  activateThirdFocusable(*page.view);
  EXPECT_TRUE(page.view->events().waitFor(
      event::kContainsFullScreenElementChanged, [](const Value& v) { return v == Value(true); },
      mark));
}

// Nothing the browser would ask the user about itself is left to ask: with the display source its
// bubble would be drawn in the frames beside the app.
TEST(HostPermissions, TheBrowserAsksTheUserNothingItself) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  auto view = shared->harness->openView();
  ASSERT_TRUE(view);
  // Taken before the load, because the page reports its permission states by itself, without a
  // click.
  const std::size_t mark = view->events().size();
  ASSERT_TRUE(view->load(shared->pages.url("/permission_states.html")));
  const auto reported =
      view->events().waitForMessage([](const Json& m) { return m.contains("states"); }, mark);
  ASSERT_TRUE(reported);
  const Json& states = (*reported)["states"];
  // Goes through every kind the page reported. "prompt" would mean that the browser still means to
  // ask the user itself.
  for (const auto& [kind, state] : states.items()) {
    EXPECT_NE(state, "prompt") << kind;
  }
  // These kinds have to be reported as well as denied: one that is absent yields an empty string
  // and fails the comparison.
  for (const char* kind : {"geolocation", "camera", "clipboard-read", "window-management"}) {
    EXPECT_EQ(states.value(kind, ""), "denied") << kind;
  }
}

TEST(HostPermissions, PagesAskTheUiAndAreDeniedByDefault) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  FeaturePage page = openFeaturePage(shared->pages.url("/features.html"));
  ASSERT_FALSE(page.layout.is_null());
  EventLog& events = page.view->events();
  // Each row pairs the button with the kind the UI is asked about and the whole message the page
  // then posts. The test sets up no answer to the question, so the page sees the default one.
  const struct {
    const char* button;
    const char* kind;
    Json pageSees;
  } cases[] = {
      {"location", "geolocation", Json{{"location", "denied"}, {"code", 1}}},
      {"notifications", "notifications", Json{{"notifications", "denied"}}},
      {"camera", "camera", Json{{"camera", "NotAllowedError"}}},
  };
  for (const auto& c : cases) {
    const std::size_t mark = events.size();
    page.click(c.button);
    // Waiting for the page's message before the next click keeps the questions in the order of the
    // rows, which the comparison by index below relies on.
    EXPECT_TRUE(events.waitForMessage([&](const Json& m) { return m == c.pageSees; }, mark))
        << c.button;
  }
  const std::vector<Value> asked = page.view->askedPermissions();
  ASSERT_EQ(asked.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The question names the page's origin, not its full address.
    EXPECT_EQ(asked[i], Value(Map{{"kind", cases[i].kind}, {"origin", shared->pages.origin()}}));
  }

  // The portal's device page asks for the location first.
  ASSERT_TRUE(page.view->load(shared->portal.url("/tavrin/permission.php")));
  activateThirdFocusable(*page.view);
  // The list of questions offers no wait of its own, so it is read every 50 ms until the deadline.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  bool askedByPortal = false;
  while (!askedByPortal && std::chrono::steady_clock::now() < deadline) {
    const std::vector<Value> now = page.view->askedPermissions();
    // The three earlier questions are still in the list, so the portal's is the fourth, at index
    // 3.
    askedByPortal = now.size() == 4 && now[3] == Value(Map{{"kind", "geolocation"},
                                                           {"origin", shared->portal.origin()}});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(askedByPortal);
}

TEST(HostPageDialogs, DialogsAreAnsweredAndNewWindowsAreWindowsOfTheirOwn) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  BrowserUiDouble ui(shared->harness->ui());
  // The answers are in place before the page is opened, so the host gets one as soon as it
  // announces a window or its closing.
  ui.answerWith(protocol::browser_ui::method::kWindowOpened, {success()});
  ui.answerWith(protocol::browser_ui::method::kWindowClosed, {success()});
  FeaturePage page = openFeaturePage(shared->pages.url("/features.html"));
  ASSERT_FALSE(page.layout.is_null());
  std::size_t mark = page.view->events().size();
  page.click("dialogs");
  EXPECT_TRUE(page.view->events().waitForMessage(
      [](const Json& m) {
        // A dismissed confirm() gives false and a dismissed prompt() gives null. Script stands
        // still while such a dialog is open, so the arrival of this message also shows that none
        // was left unanswered.
        return m == Json{{"confirmed", false}, {"prompted", nullptr}};
      },
      mark));

  // The page stays; the window is announced, and closed again by the user.
  page.click("elsewhere");
  const auto opened = ui.waitForCalls(protocol::browser_ui::method::kWindowOpened, 1);
  // Stops the test here if no window was announced, since the lines below read the first call.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(*opened[0].asMap().find("url"), Value(shared->pages.url("/page_b.html")));
  messaging::MethodChannel browserUi(shared->harness->ui(), protocol::browser_ui::kChannelName);
  // The UI names the window by the texture id it was given in the announcement. The call's own
  // reply is not looked at; the host's report that the window closed is the evidence.
  browserUi.invokeMethod(protocol::browser_ui::method::kCloseWindow,
                         Value(Map{{"textureId", *opened[0].asMap().find("textureId")}}));
  EXPECT_EQ(ui.waitForCalls(protocol::browser_ui::method::kWindowClosed, 1).size(), 1u);
}

}  // namespace
}  // namespace webview_test
