// Windows the page opens (target="_blank" links, window.open). The view has no second window to
// show them in: its own origin's pages replace the view's page, other web origins are offered
// to the desktop's browser, anything else is dropped.

#include "host/webview/browser_ui_replies.h"
#include "host/webview/desktop_bridge.h"
#include "host/webview/url_policy.h"
#include "protocol/browser_ui_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

DesktopBridge::DesktopBridge(ViewContext& view, Links links)
    : view_(view), links_(std::move(links)) {}

void DesktopBridge::openWindow(const std::string& url) {
  if (!view_.lifecycle.hasPage()) return;
  const std::string target = webOrigin(url);
  if (target.empty() || !whyUrlIsRefused(url).empty()) return;
  if (target == links_.documentWebOrigin()) return openInPlace(url);
  // One question at a time: a page cannot stack up offers while the user decides.
  if (!view_.config.browserUi || externalOpenPending_) return;
  externalOpenPending_ = true;
  view_.config.browserUi->invokeMethod(
      protocol::browser_ui::method::kOpenExternal,
      Value(messaging::Map{{"textureId", view_.textureId}, {"url", url}}),
      [weak = view_.weakRef(this)](MethodResult) {
        if (auto self = weak.lock()) self->externalOpenPending_ = false;
      });
}

void DesktopBridge::openInPlace(const std::string& url) {
  if (!view_.lifecycle.hasPage() || !whyUrlIsRefused(url).empty()) return;
  view_.session->send("Page.navigate", Json{{"url", url}});
}

}  // namespace host
