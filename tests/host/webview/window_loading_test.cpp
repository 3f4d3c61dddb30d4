// The first load of a window a page opens, whichever way it was opened: a window without a link
// back to its opener (rel=noopener, the default of target="_blank") is already loading when the
// browser attaches it, unlike one with an opener, whose page waits on its empty first document.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "browser_ui_double.h"
#include "page_views.h"
#include "protocol/browser_ui_protocol.h"
#include "shared_browser.h"

namespace webview_test {
namespace {

namespace ui_method = protocol::browser_ui::method;

// Where the first event of `type` whose value is `value` is in `events`.
std::optional<std::size_t> positionOf(const std::vector<Value>& events, const std::string& type,
                                      const Value& value) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Map& event = events[i].asMap();
    if (*event.find("type") == Value(type) && *event.find("value") == value) return i;
  }
  return std::nullopt;
}

// The window's view reports its first document as any view does: loading, the address, the
// page's own first messages and title, loaded; and nothing of it is lost before the host
// listened.
TEST(HostWindowLoading, EveryWayOfOpeningAWindowReportsItsFirstLoad) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  HostHarness harness(testHostOptions({shared->pages.origin()}));
  BrowserUiDouble ui(harness.ui());
  ui.answerWith(ui_method::kWindowOpened, {success()});
  ui.answerWith(ui_method::kWindowClosed, {success()});
  auto view = openSizedView(harness);
  ASSERT_TRUE(view);
  const Json layout = loadWithLayout(*view, shared->pages.url("/windows.html"));
  ASSERT_FALSE(layout.empty());

  const struct {
    const char* control;
    const char* url;
    bool hasOpener;
  } ways[] = {
      {"open-popup", "/popup.html", true},
      {"open-noopener", "/popup.html?way=open-noopener", false},
      {"link-popup", "/popup.html", false},  // target="_blank": no opener by default
      {"link-opener", "/popup.html?way=link-opener", true},
  };
  std::size_t count = 0;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.control);
    clickOn(*view, layout, way.control);
    const auto opened = ui.waitForCalls(ui_method::kWindowOpened, ++count);
    ASSERT_EQ(opened.size(), count);
    const std::string url = shared->pages.url(way.url);
    EXPECT_EQ(field(opened.back(), "openerTextureId"), Value(view->textureId()));
    EXPECT_EQ(field(opened.back(), "url"), Value(url));
    View window(harness.ui(), openedTexture(opened.back()));
    EventLog& events = window.events();
    ASSERT_TRUE(
        events.waitFor(event::kLoadingStateChanged, [](const Value& v) { return v == Value(2); }));
    // The page's first words, said while its document is parsed.
    EXPECT_TRUE(events.waitForMessage([&](const Json& m) {
      return m == Json{{"hasOpener", way.hasOpener}};
    }));
    EXPECT_TRUE(events.waitFor(event::kTitleChanged,
                               [](const Value& v) { return v == Value("Chooser window"); }));

    const std::vector<Value> seen = events.snapshot();
    const auto started = positionOf(seen, event::kLoadingStateChanged, Value(1));
    const auto address = positionOf(seen, event::kUrlChanged, Value(url));
    const auto finished = positionOf(seen, event::kLoadingStateChanged, Value(2));
    ASSERT_TRUE(started && address && finished);
    EXPECT_LT(*started, *address);
    EXPECT_LT(*address, *finished);
    // Once each: the first document is not reported loaded before it was.
    std::size_t loadingEvents = 0;
    for (const Value& e : seen) {
      if (*e.asMap().find("type") == Value(event::kLoadingStateChanged)) ++loadingEvents;
    }
    EXPECT_EQ(loadingEvents, 2u);

    // The view follows later loads too.
    const std::size_t mark = events.size();
    ASSERT_TRUE(window.ok(method::kReload));
    EXPECT_TRUE(events.waitFor(
        event::kLoadingStateChanged, [](const Value& v) { return v == Value(1); }, mark));
    EXPECT_TRUE(events.waitFor(
        event::kLoadingStateChanged, [](const Value& v) { return v == Value(2); }, mark));
  }
}

// The browser holds a window without an opener at its first request until the host is ready:
// the host's guards apply to that request too, so a window that asks to sign in at once asks the
// UI, not the browser.
TEST(HostWindowLoading, AWindowWithoutAnOpenerIsGuardedFromItsFirstRequest) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  HostHarness harness(testHostOptions({shared->pages.origin()}));
  BrowserUiDouble ui(harness.ui());
  ui.answerWith(ui_method::kWindowOpened, {success()});
  ui.answerWith(ui_method::kWindowClosed, {success()});
  ui.answerWith(ui_method::kAuthenticate, {success()});  // no answer: the sign-in is cancelled
  auto view = openSizedView(harness);
  ASSERT_TRUE(view);
  const Json layout = loadWithLayout(*view, shared->pages.url("/windows.html"));
  ASSERT_FALSE(layout.empty());

  clickOn(*view, layout, "open-noopener-sign-in");
  const auto opened = ui.waitForCalls(ui_method::kWindowOpened, 1);
  ASSERT_EQ(opened.size(), 1u);
  const auto asked = ui.waitForCalls(ui_method::kAuthenticate, 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(field(asked[0], "url"), Value(shared->pages.url("/sign-in/window/")));
  EXPECT_EQ(field(asked[0], "realm"), Value("window"));
  View window(harness.ui(), openedTexture(opened[0]));
  EXPECT_TRUE(window.events().waitFor(
      event::kTitleChanged, [](const Value& v) { return v == Value("Sign in required"); }));
  EXPECT_TRUE(window.events().waitFor(event::kLoadingStateChanged,
                                      [](const Value& v) { return v == Value(2); }));
}

}  // namespace
}  // namespace webview_test
