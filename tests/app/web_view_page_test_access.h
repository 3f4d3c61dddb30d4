#pragma once

#include "app/web_view_page.h"
#include "app/web_view_page_state.h"

namespace portal {

// What the page tests read from the page's private state.
class WebViewPageTestAccess {
 public:
  static bool isLoading(const WebViewPage& page) { return page.state_->isLoading; }
  static int buildCount(const WebViewPage& page) { return page.state_->buildCount; }
  static int rebuildRequests(const WebViewPage& page) { return page.state_->rebuildRequests; }
};

}  // namespace portal
