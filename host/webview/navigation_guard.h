#pragma once

// Keeps a view on the portal. Under the portal's badge the user takes whatever is shown for the
// portal, so the main frame shows only the portal's origins and the build's allowed ones, and
// the ones the app itself loaded (loadUrl). A link, form, script or redirect step that would take
// the main frame anywhere else is stopped before its request is sent (the page stays where it
// was) and a web address is offered to the desktop's browser instead. Frames within the page
// and sub-resources are not restricted.
//
// The browser pauses every web request of the page (PagePrompts::authInterception); the guard
// sees each one first.

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/webview/view_context.h"

namespace host {

// Whether the main frame may go to `url`: any address when no portal origins are set; else one of
// `portalOrigins` or `loadedOrigins` (all normalized). Only called for web (http, https) URLs.
bool mainFrameMayGo(std::string_view url, const std::vector<std::string>& portalOrigins,
                    const std::set<std::string>& loadedOrigins);

class NavigationGuard {
 public:
  // `offer` hands a stopped http or https address to the desktop's browser (after asking).
  NavigationGuard(ViewContext& view, std::function<void(const std::string& url)> offer);

  // The app itself loads `url` into the main frame.
  void onLoadRequested(const std::string& url);
  // Fetch.requestPaused: false when the guard stopped the request (and answered it).
  bool letThrough(const Json& params);
  // Whether the network request `requestId` (Network's id) is one the guard stopped: its failure
  // is no load error.
  bool stopped(const std::string& requestId) const;
  const std::set<std::string>& loadedOrigins() const { return loadedOrigins_; }

 private:
  ViewContext& view_;
  std::function<void(const std::string& url)> offer_;
  std::set<std::string> loadedOrigins_;
  std::deque<std::string> stopped_;  // the newest, by Network's request id
};

}  // namespace host
