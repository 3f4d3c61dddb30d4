#pragma once

// Views on the test pages. The test pages and the portal's probe pages report where their
// elements are ({"layout": {id: [x, y]}}) once loaded.

#include <cstddef>
#include <memory>
#include <string>

#include "host_harness.h"

namespace webview_test {

// A new view with a surface of this size (800 x 600 at scale 1 unless told); nullptr (and a
// test failure) when it cannot be opened.
std::unique_ptr<View> openSizedView(HostHarness& harness, double width = 800, double height = 600,
                                    double scale = 1);
// The first layout the page reports from event `from` on (null and a failure if none came).
Json waitForLayout(View& view, std::size_t from);
// Loads `url` and returns the layout it reports (null and a failure if none came).
Json loadWithLayout(View& view, const std::string& url);
// Clicks the centre of the element with this id.
void clickOn(View& view, const Json& layout, const std::string& id);

}  // namespace webview_test
