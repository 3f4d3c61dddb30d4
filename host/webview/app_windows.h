#pragma once

// The app's own windows besides the main one: windows the portal's pages open (window.open,
// target="_blank") onto the portal or written by script. Each is a view of its own, announced to
// the UI ("windowOpened"), which gives it a window above the main one; it ends when its page
// closes itself, when the user's close goes through, when its opener ends (or is replaced), or
// with the browser. A window whose page stops responding is watched as a main view is; the
// user's "reload" closes it, since a new page in its place would have lost its opener and what
// was written into it. Lives on the host thread.
//
// The browser holds each new page for the host. A window with an opener waits on its empty first
// document, and its navigation starts once it runs; one without (rel=noopener, the default of
// target="_blank") is navigated by the browser as it is made, so it is held at its first request,
// already loading: its view learns that from the navigation the browser reports when the page's
// events are turned on (PageEvents::onFrameStartedNavigating), and it runs only once the
// browser has answered that its requests wait for the host (WebviewInstance::pageGuards).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/devtools/connection.h"
#include "host/webview/webview_instance.h"
#include "messaging/method_channel.h"

namespace host {

class AppWindows : public std::enable_shared_from_this<AppWindows> {
 public:
  using Respond = messaging::MethodChannel::ResultCallback;
  struct Links {
    // The view of a target, main or window; nullptr when there is none.
    std::function<std::shared_ptr<WebviewInstance>(const std::string& targetId)> view;
    // A view whose page has just asked for a window (awaitsWindow); nullptr when none has.
    std::function<std::shared_ptr<WebviewInstance>()> viewAwaitingWindow;
    // The configuration of a new view.
    std::function<WebviewInstance::Config()> config;
  };

  AppWindows(std::shared_ptr<messaging::MethodChannel> browserUi, Links links);
  AppWindows(const AppWindows&) = delete;
  AppWindows& operator=(const AppWindows&) = delete;

  // The browser attached a page (Target.attachedToTarget), a new one held until it is told to
  // run. A window a view's page opened becomes a window of the app, is offered to the desktop's
  // browser, or is refused; any other held page just runs.
  void onPageAttached(const std::shared_ptr<DevToolsConnection>& connection, const Json& params);
  // A target is gone: if it is a window, it closes (window.close(), the user's close), and so
  // do the windows its page opened.
  void onTargetDestroyed(const std::string& targetId);
  // The UI's "closeWindow" {"textureId"}.
  void onCloseWindow(const messaging::Value& arguments, Respond respond);
  // The browser went away, or the host shuts down: every window closes, and (`tellUi`) the UI
  // is told.
  void closeAll(bool tellUi);

  std::shared_ptr<WebviewInstance> find(const std::string& targetId) const;
  template <class Visit>
  void forEach(Visit visit) const {
    for (const auto& [targetId, window] : windows_) visit(window.view);
  }

 private:
  struct Window {
    std::shared_ptr<WebviewInstance> view;
    std::string openerTargetId;
  };
  void adopt(const std::shared_ptr<DevToolsConnection>& connection,
             const std::shared_ptr<WebviewInstance>& opener, const std::string& openerTargetId,
             const std::string& targetId, const std::string& sessionId,
             const DesktopBridge::WindowRequest& request);
  void announce(const Window& window, std::int64_t openerTextureId,
                const DesktopBridge::WindowRequest& request);
  // Closes the window and, first, the windows it opened.
  void close(const std::string& targetId, bool tellUi);
  // "reload" in a window whose page does not respond: the window closes, and a stuck opener is
  // brought back too.
  void endUnresponsive(const std::string& targetId);
  static void letRun(const std::shared_ptr<DevToolsConnection>& connection,
                     const std::string& sessionId);
  void closeUnseen(const std::shared_ptr<DevToolsConnection>& connection,
                   const std::string& targetId, const std::string& sessionId);

  std::shared_ptr<messaging::MethodChannel> browserUi_;
  Links links_;
  std::map<std::string, Window> windows_;  // by target id
  int adopting_ = 0;                       // windows being prepared, within the limit too
  std::uint64_t generation_ = 0;           // bumped by closeAll: late adoptions are dropped
};

}  // namespace host
