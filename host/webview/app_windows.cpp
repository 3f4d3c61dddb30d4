#include "host/webview/app_windows.h"

#include <cstdio>
#include <vector>

#include "host/webview/window_policy.h"
#include "protocol/browser_ui_protocol.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

namespace browser_ui = protocol::browser_ui;

Value optionalInt(const std::optional<int>& value) {
  return value ? Value(static_cast<std::int64_t>(*value)) : Value();
}

}  // namespace

AppWindows::AppWindows(std::shared_ptr<messaging::MethodChannel> browserUi, Links links)
    : browserUi_(std::move(browserUi)), links_(std::move(links)) {}

void AppWindows::letRun(const std::shared_ptr<DevToolsConnection>& connection,
                        const std::string& sessionId) {
  // Not detached: the report of a view's own attach to its page, while the page still waits,
  // also says it waits, and the two sessions cannot be told apart here.
  connection->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
}

// A window that will not be shown: it is let run, so that its opener's window.open() returns,
// with every request held back, so that nothing of it reaches the network, then closed.
void AppWindows::closeUnseen(const std::shared_ptr<DevToolsConnection>& connection,
                             const std::string& targetId, const std::string& sessionId) {
  connection->send("Fetch.enable", Json{{"patterns", Json::array({Json{{"urlPattern", "*"}}})}},
                   sessionId);
  connection->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
  connection->send("Target.closeTarget", Json{{"targetId", targetId}});
}

void AppWindows::onPageAttached(const std::shared_ptr<DevToolsConnection>& connection,
                                const Json& params) {
  const std::string sessionId = params.value("sessionId", "");
  const Json info = params.value("targetInfo", Json::object());
  const std::string targetId = info.value("targetId", "");
  const bool held = params.value("waitingForDebugger", false);
  std::string openerTargetId = info.value("openerId", "");
  std::shared_ptr<WebviewInstance> opener =
      openerTargetId.empty() ? nullptr : links_.view(openerTargetId);
  // A window opened without an opener (rel=noopener) has no URL yet, unlike our own new pages.
  if (!opener && held && info.value("url", "").empty()) {
    opener = links_.viewAwaitingWindow();
    if (opener) openerTargetId = opener->targetId();
  }
  if (info.value("type", "") != "page" || !opener || opener->closed() || links_.view(targetId)) {
    // A page held for us that is not a window of a view runs at once; the report of an attach
    // of our own (a view's session) or of a page that was there before is no news.
    if (held) letRun(connection, sessionId);
    return;
  }
  const DesktopBridge::WindowRequest request =
      opener->takeWindowRequest().value_or(DesktopBridge::WindowRequest{info.value("url", ""), {}});
  switch (opener->placeForWindow(request.url)) {
    case WindowPlace::kDesktopBrowser:
      opener->offerToDesktopBrowser(request.url);
      [[fallthrough]];
    case WindowPlace::kRefused:
      return closeUnseen(connection, targetId, sessionId);
    case WindowPlace::kAppWindow:
      break;
  }
  if (static_cast<int>(windows_.size()) + adopting_ >= kMaxAppWindows) {
    std::fprintf(stderr,
                 "tavrin-portal: a page opened more than %d windows; the new one is closed\n",
                 kMaxAppWindows);
    return closeUnseen(connection, targetId, sessionId);
  }
  adopt(connection, opener, openerTargetId, targetId, sessionId, request);
}

void AppWindows::adopt(const std::shared_ptr<DevToolsConnection>& connection,
                       const std::shared_ptr<WebviewInstance>& opener,
                       const std::string& openerTargetId, const std::string& targetId,
                       const std::string& sessionId, const DesktopBridge::WindowRequest& request) {
  ++adopting_;
  WebviewInstance::Config config = links_.config();
  // The main view keeps the frame provider; windows take the screencast, where the engine's
  // pop-ups are drawn into the page.
  config.frameProvider = nullptr;
  // A window goes where its opener may.
  for (const std::string& origin : opener->loadedOrigins()) config.portalOrigins.push_back(origin);
  config.openerInput = opener->userInput();
  config.reloadUnresponsive = [weak = weak_from_this(), targetId] {
    if (auto self = weak.lock()) self->endUnresponsive(targetId);
  };
  WebviewInstance::adopt(
      connection, std::move(config), targetId,
      std::make_shared<DevToolsSession>(connection, sessionId),
      [weak = weak_from_this(), generation = generation_, openerTargetId, request,
       openerTexture = opener->textureId()](std::shared_ptr<WebviewInstance> view, MethodResult) {
        auto self = weak.lock();
        if (!self) {
          if (view) view->close();
          return;
        }
        --self->adopting_;
        if (!view) return;  // the page went before it was ready
        if (generation != self->generation_ || !self->links_.view(openerTargetId)) {
          view->close();
          return;
        }
        const Window& window = self->windows_[view->targetId()] = Window{view, openerTargetId};
        self->announce(window, openerTexture, request);
      });
}

void AppWindows::announce(const Window& window, std::int64_t openerTextureId,
                          const DesktopBridge::WindowRequest& request) {
  if (!browserUi_) return;
  const WindowFeatures& features = request.features;
  browserUi_->invokeMethod(browser_ui::method::kWindowOpened,
                           Value(messaging::Map{{"textureId", window.view->textureId()},
                                                {"openerTextureId", openerTextureId},
                                                {"url", request.url},
                                                {"width", optionalInt(features.width)},
                                                {"height", optionalInt(features.height)},
                                                {"left", optionalInt(features.left)},
                                                {"top", optionalInt(features.top)}}));
}

void AppWindows::onTargetDestroyed(const std::string& targetId) { close(targetId, true); }

void AppWindows::endUnresponsive(const std::string& targetId) {
  const auto found = windows_.find(targetId);
  if (found == windows_.end()) return;
  const std::shared_ptr<WebviewInstance> opener = links_.view(found->second.openerTargetId);
  close(targetId, true);
  // A stuck opener most likely shares the window's renderer (a same-site window with its
  // opener does), which stays stuck while either of the two is in it: its own way out then
  // follows, so that one "reload" brings back what one loop stopped.
  if (opener && opener->unresponsive()) opener->reloadUnresponsive();
}

void AppWindows::onCloseWindow(const Value& arguments, Respond respond) {
  const auto* map = arguments.getIf<messaging::Map>();
  const Value* texture = map ? map->find("textureId") : nullptr;
  if (texture == nullptr || !texture->isInt()) {
    return respond(MethodResult::error(protocol::error_code::kBadArguments,
                                       "closeWindow takes {\"textureId\": int}"));
  }
  for (const auto& [targetId, window] : windows_) {
    if (window.view->textureId() != texture->asInt()) continue;
    // A page to ask gets its "Leave site?" first; a window without one just closes.
    if (!window.view->closeAsUserAsked()) close(targetId, true);
    break;
  }
  respond(MethodResult::success());
}

void AppWindows::closeAll(bool tellUi) {
  ++generation_;
  std::vector<std::string> targets;
  for (const auto& [targetId, window] : windows_) targets.push_back(targetId);
  for (const std::string& targetId : targets) close(targetId, tellUi);
}

// `targetId` may be a main view's page that ended (it was replaced): its windows close too.
void AppWindows::close(const std::string& targetId, bool tellUi) {
  std::vector<std::string> opened;
  for (const auto& [id, window] : windows_) {
    if (window.openerTargetId == targetId) opened.push_back(id);
  }
  for (const std::string& id : opened) close(id, tellUi);
  const auto found = windows_.find(targetId);
  if (found == windows_.end()) return;
  const std::shared_ptr<WebviewInstance> view = std::move(found->second.view);
  windows_.erase(found);
  const std::int64_t textureId = view->textureId();
  view->close();
  if (tellUi && browserUi_) {
    browserUi_->invokeMethod(browser_ui::method::kWindowClosed,
                             Value(messaging::Map{{"textureId", textureId}}));
  }
}

std::shared_ptr<WebviewInstance> AppWindows::find(const std::string& targetId) const {
  const auto found = windows_.find(targetId);
  return found == windows_.end() ? nullptr : found->second.view;
}

}  // namespace host
