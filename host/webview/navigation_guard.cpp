/*
 * Checks each paused request and fails those that would take the main frame to an origin neither
 * configured nor loaded by the app. onLoadRequested has to run before the request of that load is
 * paused, or letThrough stops it. The ids letThrough records are what stopped() later looks up.
 */
#include "host/webview/navigation_guard.h"

#include <algorithm>

#include "host/webview/browser_ui_replies.h"
#include "host/webview/origin.h"

namespace host {

namespace {

// Stopped requests remembered, for telling their failures apart; the oldest are dropped.
constexpr std::size_t kMaxStopped = 64;

}  // namespace

bool mainFrameMayGo(std::string_view url, const std::vector<std::string>& portalOrigins,
                    const std::set<std::string>& loadedOrigins) {
  if (portalOrigins.empty()) return true;
  const std::string origin = webOrigin(url);
  // With portal origins set, an address that yields no origin is refused.
  if (origin.empty()) return false;
  return std::find(portalOrigins.begin(), portalOrigins.end(), origin) != portalOrigins.end() ||
         loadedOrigins.count(origin) > 0;
}

NavigationGuard::NavigationGuard(ViewContext& view,
                                 std::function<void(const std::string& url)> offer)
    : view_(view), offer_(std::move(offer)) {}

void NavigationGuard::onLoadRequested(const std::string& url) {
  const std::string origin = webOrigin(url);
  if (!origin.empty()) loadedOrigins_.insert(origin);
}

bool NavigationGuard::letThrough(const Json& params) {
  // Documents of inner frames have the type "Document" too, so the frame is compared as well.
  if (params.value("resourceType", "") != "Document" ||
      !view_.isMainFrame(params.value("frameId", ""))) {
    return true;
  }
  const std::string url = params.value("request", Json::object()).value("url", "");
  if (mainFrameMayGo(url, view_.config.portalOrigins, loadedOrigins_)) return true;
  // Aborted, unlike the other reasons, leaves the current page in place (no error page).
  view_.session->send("Fetch.failRequest", Json{{"requestId", params.value("requestId", "")},
                                                {"errorReason", "Aborted"}});
  // Makes room first, so the list never exceeds kMaxStopped.
  if (stopped_.size() >= kMaxStopped) stopped_.pop_front();
  // Network's id, not the Fetch one answered above. A missing id is stored as an empty string,
  // which stopped() never matches.
  stopped_.push_back(params.value("networkId", ""));
  if (offer_) offer_(url);
  return false;
}

bool NavigationGuard::stopped(const std::string& requestId) const {
  return !requestId.empty() &&
         std::find(stopped_.begin(), stopped_.end(), requestId) != stopped_.end();
}

}  // namespace host
