#pragma once

// What the parts of one web view share: the page's session (replaced with the page after a
// browser failure), its target, whose id is also the main frame's, the texture, the channels to
// the UI and the lifecycle's verdict on whether there is a page to talk to.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/devtools/connection.h"
#include "host/frames/frame_provider.h"
#include "host/webview/event_emitter.h"
#include "host/webview/page_lifecycle.h"
#include "host/webview/page_scripts.h"
#include "host/webview/user_input.h"
#include "messaging/event_channel.h"
#include "messaging/method_channel.h"
#include "texture/texture_registry.h"

namespace host {

struct ViewConfig {
  messaging::BinaryMessenger* messenger = nullptr;
  texture::TextureRegistry* registry = nullptr;
  std::vector<std::string> trustedOrigins;  // normalized
  // Where windows open as the app's own: the portal's origins and the allowed ones, normalized.
  std::vector<std::string> portalOrigins;
  // The process's browser UI channel (protocol/browser_ui_protocol.h), shared by all views.
  std::shared_ptr<messaging::MethodChannel> browserUi;
  // The host's part in recovery (webview_host.cpp): the main frame finished loading (when it
  // copies the cookies), and the UI asked to start a failed browser again.
  std::function<void()> mainFrameLoaded;
  std::function<void(messaging::MethodChannel::ResultCallback respond)> restartBrowser;
  // Whether the browser answers its own heartbeat: a page that is silent with it is the
  // browser's hang, not the page's.
  std::function<bool()> browserAnswers;
  // An unresponsive page was replaced by a new one in the same browser (its target id changed),
  // or could not be (the host then starts the browser again).
  std::function<void(base::Status replaced)> pageReplaced;
  // Whether a script dialog is open in any of the app's pages: it holds its renderer, which
  // the opener and windows of a site share, so that none of them can answer meanwhile.
  std::function<bool()> dialogOpen;
  // A window's way out of an unresponsive page, in place of the new page a main view gets
  // (app_windows.h); unset: the page is replaced.
  std::function<void()> reloadUnresponsive;
  // Where printouts go (private to the user); the host resolves the default.
  std::string printDirectory;
  // Serves one view's frames and pointer input (the first to claim it); nullptr: the
  // screencast for all.
  std::shared_ptr<FrameProvider> frameProvider;
  // A window a page opened: the user's input to the view of that page (a payslip written into a
  // window and printed at once prints on the click in its opener).
  std::weak_ptr<UserInput> openerInput;
};

struct ViewContext {
  ViewContext(ViewConfig config, const PageLifecycle& lifecycle)
      : config(std::move(config)), lifecycle(lifecycle) {}

  bool isMainFrame(const std::string& frameId) const { return frameId == targetId; }
  void emit(const char* type, messaging::Value value) { events.emit(type, std::move(value)); }

  // A part's hold for asynchronous replies: while one runs, it keeps the whole view alive; once
  // the view is gone, it is empty.
  template <class Part>
  std::weak_ptr<Part> weakRef(Part* part) const {
    return std::shared_ptr<Part>(owner.lock(), part);
  }

  const ViewConfig config;
  const PageLifecycle& lifecycle;
  std::shared_ptr<DevToolsConnection> connection;
  std::string targetId;
  std::shared_ptr<DevToolsSession> session;
  const PageBindingNames bindings = makePageBindingNames();
  std::int64_t textureId = 0;
  std::optional<messaging::MethodChannel> instanceChannel;
  std::optional<messaging::EventChannel> eventChannel;
  EventEmitter events;
  // Shared with the windows this view's page opens (ViewConfig::openerInput).
  std::shared_ptr<UserInput> userInput = std::make_shared<UserInput>();
  std::weak_ptr<void> owner;  // the view
};

}  // namespace host
