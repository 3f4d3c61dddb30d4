/*
 * Opens views on the test pages and finds elements by the layout each page sends as a message, so
 * that clicks need no fixed coordinates.
 */
#include "page_views.h"

#include <gtest/gtest.h>

#include "protocol/webview_protocol.h"

namespace webview_test {

std::unique_ptr<View> openSizedView(HostHarness& harness, double width, double height,
                                    double scale) {
  auto view = harness.openView();
  if (view && !view->ok(method::kSetSize, List{width, height, scale})) return nullptr;
  return view;
}

Json waitForLayout(View& view, std::size_t from) {
  const auto message =
      view.events().waitForMessage([](const Json& m) { return m.contains("layout"); }, from);
  EXPECT_TRUE(message) << "the page did not report its layout";
  return message ? (*message)["layout"] : Json();
}

Json loadWithLayout(View& view, const std::string& url) {
  // Taken before the load, so a layout that arrives while the call is still running is not missed.
  const std::size_t mark = view.events().size();
  if (!view.ok(method::kLoadUrl, url)) return nullptr;
  return waitForLayout(view, mark);
}

void clickOn(View& view, const Json& layout, const std::string& id) {
  // A failure here leaves this function only; the calling test carries on.
  ASSERT_TRUE(layout.contains(id)) << id << " is not on the page";
  view.click(layout[id][0].get<double>(), layout[id][1].get<double>());
}

}  // namespace webview_test
