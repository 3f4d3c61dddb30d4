// Windows the page opens (window.open, target="_blank" links and forms). The browser announces
// the opening to the opener first (Page.windowOpen, with the URL and the features the page asked
// for) and the new page right after; the host pairs the two and asks the opener where the window
// goes. Links to other programs (mailto:, tel:) come from the main-world script instead: the
// browser is kept from launching them itself (host/devtools/desktop_launchers.h).

#include <algorithm>
#include <cctype>

#include "host/webview/browser_ui_replies.h"
#include "host/webview/desktop_bridge.h"
#include "host/webview/text_limits.h"
#include "protocol/browser_ui_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

// Requests whose page never came (the popup blocker, a page that closed at once) must not pile
// up; the newest ones are the ones pages are about to claim.
constexpr std::size_t kMaxWindowRequests = 16;
// The browser announces a window's page right after the request; a page without an opener
// (rel=noopener, the default of target="_blank") is matched to a request this recent.
constexpr std::chrono::seconds kWindowPairingTime{2};

bool isMailLink(const std::string& url) {
  constexpr std::string_view kMailScheme = "mailto:";
  if (url.size() <= kMailScheme.size() || url.size() > kMaxUrlBytes) return false;
  for (std::size_t i = 0; i < kMailScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kMailScheme[i]) return false;
  }
  return std::none_of(url.begin(), url.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

DesktopBridge::DesktopBridge(ViewContext& view, Links links)
    : view_(view), links_(std::move(links)) {}

void DesktopBridge::onWindowOpen(const Json& params) {
  if (windowRequests_.size() >= kMaxWindowRequests) windowRequests_.pop_front();
  std::string url = params.value("url", "");
  if (url.empty()) url = "about:blank";  // window.open('') writes into a blank window
  windowRequests_.push_back(
      WindowRequest{std::move(url), parseWindowFeatures(params.value("windowFeatures", Json())),
                    std::chrono::steady_clock::now()});
}

std::optional<DesktopBridge::WindowRequest> DesktopBridge::takeWindowRequest() {
  if (windowRequests_.empty()) return std::nullopt;
  WindowRequest request = std::move(windowRequests_.front());
  windowRequests_.pop_front();
  return request;
}

bool DesktopBridge::awaitsWindow() const {
  return !windowRequests_.empty() &&
         std::chrono::steady_clock::now() - windowRequests_.back().at < kWindowPairingTime;
}

WindowPlace DesktopBridge::placeForWindow(const std::string& url) const {
  return host::placeForWindow(url, links_.documentWebOrigin(), view_.config.portalOrigins);
}

void DesktopBridge::offerToDesktopBrowser(const std::string& url) {
  // One question at a time: a page cannot stack up offers while the user decides.
  if (!view_.lifecycle.hasPage() || !view_.config.browserUi || externalOpenPending_) return;
  externalOpenPending_ = true;
  view_.config.browserUi->invokeMethod(
      protocol::browser_ui::method::kOpenExternal,
      Value(messaging::Map{{"textureId", view_.textureId}, {"url", url}}),
      [weak = view_.weakRef(this)](MethodResult) {
        if (auto self = weak.lock()) self->externalOpenPending_ = false;
      });
}

void DesktopBridge::onExternalLink(const std::string& url) {
  if (isMailLink(url)) offerToDesktopBrowser(url);
}

}  // namespace host
