#pragma once

// One web view: a page target of the browser with its session, frame source, input and the
// instance and event channels the UI side talks to. Lives and runs on the host thread only.
//
// It is made of parts, each with its own state: the page's lifecycle (which commands the page
// takes, recovery), the surface (frames and where pointer input goes), the UI's input, the
// page's events, the page's questions to the user, and what passes to the desktop. They share
// the view's context (session, target, texture, channels, events) and reach one another only
// through the links they are given here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/devtools/connection.h"
#include "host/webview/desktop_bridge.h"
#include "host/webview/frame_sessions.h"
#include "host/webview/navigation_guard.h"
#include "host/webview/page_accessibility.h"
#include "host/webview/page_events.h"
#include "host/webview/page_heartbeat.h"
#include "host/webview/page_input.h"
#include "host/webview/page_lifecycle.h"
#include "host/webview/page_prompts.h"
#include "host/webview/view_context.h"
#include "host/webview/view_surface.h"
#include "messaging/method_channel.h"

namespace host {

class WebviewInstance : public std::enable_shared_from_this<WebviewInstance> {
 public:
  using Config = ViewConfig;
  // The instance, or nullptr and the error to give the UI.
  using OpenDone = std::function<void(std::shared_ptr<WebviewInstance> instance,
                                      messaging::MethodResult result)>;

  // Creates a page target, attaches, prepares the page and, once the UI can talk to it, calls
  // done with the reply {"textureId": id} for "initialize".
  static void open(std::shared_ptr<DevToolsConnection> connection, Config config, OpenDone done);
  // The same for a page the browser made and holds until it is prepared (a window a page
  // opened, attached with the browser's wait for a debugger): it runs once prepared.
  static void adopt(std::shared_ptr<DevToolsConnection> connection, Config config,
                    std::string targetId, std::shared_ptr<DevToolsSession> session, OpenDone done);

  ~WebviewInstance();
  WebviewInstance(const WebviewInstance&) = delete;
  WebviewInstance& operator=(const WebviewInstance&) = delete;

  std::int64_t textureId() const { return view_.textureId; }
  const std::string& targetId() const { return view_.targetId; }

  // Takes the view down: channels, frames, texture and the page target.
  void close();

  // Recovery (webview_recovery.cpp). The view keeps its texture and channels throughout, so the
  // UI keeps its controller; what commands do meanwhile is the lifecycle's.
  // The page's renderer crashed: "recovering", the last URL again in the same page, "running".
  void recoverRenderer();
  // The browser went away: the view waits for a page in a new one (reattach).
  void detachFromBrowser();
  bool needsPage() const { return lifecycle_.needsPage(); }
  // A new page in `connection` with the page preparation, the last size the UI gave, frames
  // into the same texture and the last URL; done(nullptr) once it navigates. "running" follows
  // when the page has loaded.
  // `created` runs once the new page exists, before it is prepared.
  void reattach(std::shared_ptr<DevToolsConnection> connection,
                std::function<void(base::Status)> done, std::function<void()> created = {});
  // The browser state the UI shows ("recovering", "failed"); each is emitted once per change.
  void enterRecovering();
  // The host gave up until "restart": waiting commands fail with "browser-unavailable".
  void enterFailed(const std::string& why);
  // Asks the page's renderer for an answer within `deadline` (page_heartbeat.h), unless one is
  // awaited, there is no page to ask yet or a script dialog holds the renderer (this page's or,
  // as renderers are shared, any page's of the app); silence is "unresponsive", an answer
  // "running" (or "recovering") again.
  void checkPage(std::chrono::milliseconds deadline);
  bool unresponsive() const { return lifecycle_.unresponsive(); }
  // What "reload" does to an unresponsive page: a main view's is replaced by a new one, a
  // window's goes its own way (ViewConfig::reloadUnresponsive).
  void reloadUnresponsive();
  bool showsDialog() const { return dialogOpen_; }
  // Target.targetInfoChanged for this view's target: the title the browser gives it.
  void onTargetInfoChanged(const Json& targetInfo);
  // Windows this view's page opens (desktop_bridge.h): the request the browser announced before
  // the window's page, where a window onto `url` goes, and the offer to the desktop's browser.
  std::optional<DesktopBridge::WindowRequest> takeWindowRequest() {
    return desktop_.takeWindowRequest();
  }
  bool awaitsWindow() const { return desktop_.awaitsWindow(); }
  WindowPlace placeForWindow(const std::string& url) const { return desktop_.placeForWindow(url); }
  void offerToDesktopBrowser(const std::string& url) { desktop_.offerToDesktopBrowser(url); }
  // Asks the page to close as a window's close button does: its "Leave site?" question first.
  // false: there is no page to ask (it is away with its browser).
  bool closeAsUserAsked();
  bool closed() const { return lifecycle_.closed(); }
  // Where this view's main frame may go besides the portal: what the app loaded into it, and
  // what the view that opened it may show.
  const std::set<std::string>& loadedOrigins() const { return guard_.loadedOrigins(); }
  const std::shared_ptr<UserInput>& userInput() const { return view_.userInput; }
  // Whether a frame of this view's page has this id (downloads name the frame they came from).
  bool showsFrame(const std::string& frameId) const;

 private:
  using Respond = messaging::MethodChannel::ResultCallback;

  WebviewInstance(std::shared_ptr<DevToolsConnection> connection, Config config,
                  std::string targetId, std::shared_ptr<DevToolsSession> session);

  // A new page target with its session.
  struct CreatedPage {
    std::string targetId;
    std::shared_ptr<DevToolsSession> session;
  };
  using PageCreated = std::function<void(base::Result<CreatedPage>)>;
  static void createPage(std::shared_ptr<DevToolsConnection> connection, Json params,
                         PageCreated created);
  // Target.createTarget's parameters for this view's page.
  static Json pageParams(const Config& config, bool servedByProvider);
  // The view on a page of its own: handlers, the page's preparation (a window a page opened, held
  // by the browser, runs once its guards are in place), then the texture and channels are made.
  static void start(std::shared_ptr<DevToolsConnection> connection, Config config, CreatedPage page,
                    bool servedByProvider, bool openedByPage, OpenDone done);

  // Setup (webview_instance.cpp)
  void subscribeToPage();
  // The page's setup: domains, bindings and scripts, answered by its renderer.
  std::vector<DevToolsCommand> pageSetup() const;
  // What the browser itself answers, also while it still holds a page: interception of every
  // request, and holding the page's frames of other sites.
  static std::vector<DevToolsCommand> pageGuards();
  // Both, in that order.
  std::vector<DevToolsCommand> pagePreparation() const;
  void attachSurface();
  template <class Handler>
  void onPage(const char* eventMethod, Handler handler);

  // Commands (webview_commands.cpp)
  void handleCall(messaging::MethodCall call, Respond respond);
  void loadUrl(const messaging::Value& arguments, Respond respond);
  void reload(Respond respond);
  void goBack(Respond respond);
  void restart(Respond respond);
  void waitForPage(Respond respond);

  // Recovery (webview_recovery.cpp)
  // What a new page or renderer starts without: input, page events and questions afresh.
  void resetPageState();
  void navigateAfterRecovery();
  void pageSilent();
  bool heldByDialog() const;
  // A new page in the same browser for one that does not respond; the old one is closed, and its
  // stuck renderer ends with it.
  void replaceUnresponsivePage();

  PageLifecycle lifecycle_;
  ViewContext view_;
  ViewSurface surface_;
  PageEvents events_;
  PageInput input_;
  PagePrompts prompts_;
  DesktopBridge desktop_;
  FrameSessions frames_;
  NavigationGuard guard_;
  PageHeartbeat heartbeat_;
  bool dialogOpen_ = false;  // a script dialog holds the renderer until it is answered
  PageAccessibility accessibility_{view_, frames_};
  bool enginePopups_ = false;  // the page's pop-ups are in the frames: no in-page replacements
  std::uint64_t attachGeneration_ = 0;  // bumped whenever a page is lost or being replaced
};

}  // namespace host
