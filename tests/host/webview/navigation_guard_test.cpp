// Where the main frame may go: the portal's origins only; a page that would take it elsewhere
// stays where it is and the address is offered to the desktop's browser.

#include <gtest/gtest.h>

#include "browser_ui_double.h"
#include "page_views.h"
#include "protocol/browser_ui_protocol.h"
#include "shared_browser.h"
#include "tests/support/demo_portal.h"
#include "tests/support/server_process.h"

namespace webview_test {
namespace {

namespace ui_method = protocol::browser_ui::method;

TEST(HostNavigationGuard, ALinkARedirectOrAScriptToAnotherSiteLeavesThePageWhereItIs) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  testing_support::ServerProcess redirector;
  std::string error;
  ASSERT_TRUE(redirector.start({PAGE_SERVER_PYTHON, testing_support::DemoPortal::sourceDir() +
                                                        "/tests/fixtures/redirect_server.py"},
                               "redirect server", &error))
      << error;
  const std::string via = "http://127.0.0.1:" + std::to_string(redirector.port());
  // A host of its own: the portal here is the page server's origin and the redirector's.
  HostHarness harness(testHostOptions({shared->pages.origin(), via}));
  BrowserUiDouble ui(harness.ui());
  ui.answerWith(ui_method::kOpenExternal, {success(false)});
  auto view = openSizedView(harness);
  ASSERT_TRUE(view);
  const std::string away = shared->pages.url("/page_b.html", "localhost");
  const std::string here = shared->pages.url("/leave.html?to=" + away + "&via=" + via);
  const Json layout = loadWithLayout(*view, here);
  ASSERT_FALSE(layout.empty());
  clickOn(*view, layout, "field");
  // With the display source a click and the keys after it travel different ways (XTEST, DevTools).
  ASSERT_TRUE(view->events().waitForMessage([](const Json& m) { return m.contains("focused"); }));
  view->type("kept");
  ASSERT_TRUE(view->events().waitForMessage([](const Json& m) { return m.contains("typed"); }));

  std::size_t offers = 0;
  for (const char* way : {"link", "redirect", "script"}) {
    const std::size_t mark = view->events().size();
    clickOn(*view, layout, way);
    const auto offered = ui.waitForCalls(ui_method::kOpenExternal, ++offers);
    ASSERT_EQ(offered.size(), offers) << way;
    EXPECT_TRUE(hasFields(offered.back(), Map{{"textureId", view->textureId()}, {"url", away}}))
        << way << ": " << offered.back();
    // The page is still there, with what was typed, and told nobody of a failure.
    clickOn(*view, layout, "still-here");
    const auto answer =
        view->events().waitForMessage([](const Json& m) { return m.contains("stillHere"); }, mark);
    ASSERT_TRUE(answer) << way;
    EXPECT_EQ(answer->value("stillHere", ""), "kept") << way;
    EXPECT_FALSE(
        view->events().waitFor(event::kOnLoadError, {}, mark, std::chrono::milliseconds(0)))
        << way;
    EXPECT_FALSE(view->events().waitFor(
        event::kUrlChanged, [&](const Value& v) { return v != Value(here); }, mark,
        std::chrono::milliseconds(0)))
        << way;
  }
}

}  // namespace
}  // namespace webview_test
