// Windows the page opens (target="_blank" links, window.open). The view has no second window to
// show them in: its own origin's pages replace the view's page, other web origins are offered
// to the desktop's browser, anything else is dropped.

#include "host/webview/url_policy.h"
#include "host/webview/webview_instance.h"
#include "protocol/browser_ui_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

void WebviewInstance::openWindow(const std::string& url) {
  if (closed_ || browserGone_) return;
  const std::string target = webOrigin(url);
  if (target.empty() || !whyUrlIsRefused(url).empty()) return;
  std::string own;
  for (const auto& [id, context] : contexts_) {
    if (context.isMainWorld && isMainFrame(context.frameId)) own = webOrigin(context.origin);
  }
  if (target == own) return openInPlace(url);
  // One question at a time: a page cannot stack up offers while the user decides.
  if (!config_.browserUi || externalOpenPending_) return;
  externalOpenPending_ = true;
  config_.browserUi->invokeMethod(protocol::browser_ui::method::kOpenExternal,
                                  Value(messaging::Map{{"textureId", textureId_}, {"url", url}}),
                                  [weak = weak_from_this()](MethodResult) {
                                    if (auto self = weak.lock()) self->externalOpenPending_ = false;
                                  });
}

}  // namespace host
