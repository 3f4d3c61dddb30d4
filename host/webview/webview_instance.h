#pragma once

// One web view: a page target of the browser with its session, frame source, input and the
// instance and event channels the UI side talks to. Lives and runs on the host thread only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/devtools/connection.h"
#include "host/frames/frame_provider.h"
#include "host/frames/frame_source.h"
#include "host/frames/page_zoom.h"
#include "host/input/input_sink.h"
#include "host/webview/browser_ui_replies.h"
#include "host/webview/event_emitter.h"
#include "host/webview/page_scripts.h"
#include "host/webview/pointer_input.h"
#include "messaging/event_channel.h"
#include "messaging/method_channel.h"
#include "texture/texture_registry.h"

namespace host {

class WebviewInstance : public std::enable_shared_from_this<WebviewInstance> {
 public:
  struct Config {
    messaging::BinaryMessenger* messenger = nullptr;
    texture::TextureRegistry* registry = nullptr;
    std::vector<std::string> trustedOrigins;  // normalized
    // The process's browser UI channel (protocol/browser_ui_protocol.h), shared by all views.
    std::shared_ptr<messaging::MethodChannel> browserUi;
    // The host's part in recovery (webview_host.cpp): the main frame finished loading (when it
    // copies the cookies), and the UI asked to start a failed browser again.
    std::function<void()> mainFrameLoaded;
    std::function<void(messaging::MethodChannel::ResultCallback respond)> restartBrowser;
    // Where printouts go (private to the user); the host resolves the default.
    std::string printDirectory;
    // Serves one view's frames and pointer input (the first to claim it); nullptr: the
    // screencast for all.
    std::shared_ptr<FrameProvider> frameProvider;
  };
  // The instance, or nullptr and the error to give the UI.
  using OpenDone = std::function<void(std::shared_ptr<WebviewInstance> instance,
                                      messaging::MethodResult result)>;

  // Creates a page target, attaches, prepares the page and, once the UI can talk to it, calls
  // done with the reply {"textureId": id} for "initialize".
  static void open(std::shared_ptr<DevToolsConnection> connection, Config config, OpenDone done);

  ~WebviewInstance();
  WebviewInstance(const WebviewInstance&) = delete;
  WebviewInstance& operator=(const WebviewInstance&) = delete;

  std::int64_t textureId() const { return textureId_; }
  const std::string& targetId() const { return targetId_; }

  // Takes the view down: channels, frames, texture and the page target.
  void close();

  // Recovery (webview_recovery.cpp). The view keeps its texture and channels throughout, so the
  // UI keeps its controller; input that comes meanwhile is dropped, other commands wait.
  // The page's renderer crashed: "recovering", the last URL again in the same page, "running".
  void recoverRenderer();
  // The browser went away: the view waits for a page in a new one (reattach).
  void detachFromBrowser();
  bool needsPage() const { return browserGone_ && !closed_; }
  // A new page in `connection` with the page preparation, the last size the UI gave, frames
  // into the same texture and the last URL; done(nullptr) once it navigates. "running" follows
  // when the page has loaded.
  void reattach(std::shared_ptr<DevToolsConnection> connection,
                std::function<void(const CdpError* error)> done);
  // The browser state the UI shows ("recovering", "failed"); each is emitted once per change.
  void enterRecovering();
  // The host gave up until "restart": waiting commands fail with "browser-unavailable".
  void enterFailed(const std::string& why);
  // Target.targetInfoChanged for this view's target: the title the browser gives it.
  void onTargetInfoChanged(const Json& targetInfo);
  // The page opened a window (a target="_blank" link, window.open): it has nowhere to be
  // shown, so the view itself goes there. Refused URLs are ignored.
  void openInPlace(const std::string& url);
  // A window the page opened has learnt its URL: the view's own origin opens in place (above),
  // another web origin is offered to the desktop's browser ("openExternal"), the rest is dropped.
  void openWindow(const std::string& url);
  // Whether a frame of this view's page has this id (downloads name the frame they came from).
  bool showsFrame(const std::string& frameId) const;

 private:
  struct ExecutionContext {
    std::string frameId;
    std::string origin;
    std::string uniqueId;
    bool isMainWorld = false;
    std::string worldName;
  };
  struct PermissionRequest;
  // A request paused on a server's or proxy's sign-in challenge (Fetch.authRequired).
  struct AuthRequest {
    std::string requestId;
    std::string url;
    std::string origin;
    std::string scheme;  // lower-cased
    std::string realm;
    bool isProxy = false;
  };
  using Respond = messaging::MethodChannel::ResultCallback;

  WebviewInstance(std::shared_ptr<DevToolsConnection> connection, Config config,
                  std::string targetId, std::shared_ptr<DevToolsSession> session);

  // A new page target with its session; on failure nullptr and the error.
  using PageCreated = std::function<void(
      std::string targetId, std::shared_ptr<DevToolsSession> session, const CdpError* error)>;
  static void createPage(std::shared_ptr<DevToolsConnection> connection, Json params,
                         PageCreated created);
  // Whether the frame provider will serve this view's next page (it serves it now, or is free).
  static bool providerWillServe(const Config& config, bool servedNow);
  // Target.createTarget's parameters for this view's page.
  static Json pageParams(const Config& config, bool servedByProvider);

  // Setup (webview_instance.cpp)
  void subscribeToPage();
  std::vector<std::pair<std::string, Json>> pagePreparation() const;
  void attachSurface();
  template <class Handler>
  void onPage(const char* eventMethod, Handler handler);

  // Commands (webview_commands.cpp)
  void handleCall(messaging::MethodCall call, Respond respond);
  void loadUrl(const messaging::Value& arguments, Respond respond);
  void reload(Respond respond);
  void goBack(Respond respond);
  void setSize(const messaging::Value& arguments, Respond respond);
  void keyEvent(const messaging::Value& arguments, Respond respond);
  void imeSetComposition(const messaging::Value& arguments, Respond respond);
  void imeCommitText(const messaging::Value& arguments, Respond respond);

  // Recovery (webview_recovery.cpp)
  enum class BrowserState { kRunning, kRecovering, kFailed };
  struct DeferredCall {
    messaging::MethodCall call;
    Respond respond;
  };
  // false when the call was answered or kept for later because the page is not there.
  bool admitCall(messaging::MethodCall& call, Respond& respond);
  void restart(Respond respond);
  void startFrames();
  // What the page lost with its renderer or browser that the view knows: the surface size.
  void restorePageState();
  void resetPageState();
  void navigateAfterRecovery();
  void onRecoveryLoading(bool loading);
  void setBrowserState(BrowserState state);
  void answerWaiting(const messaging::MethodResult& result);

  // Pointer input and the cursor (webview_pointer.cpp)
  void setCursorPos(const messaging::Value& arguments, Respond respond);
  void setPointerButton(const messaging::Value& arguments, Respond respond);
  void setPointerUpdate(const messaging::Value& arguments, Respond respond);
  void setScrollDelta(const messaging::Value& arguments, Respond respond);
  void probeCursor();
  void onCursorProbed(const Json* result);
  void setZoom(const messaging::Value& arguments, Respond respond);

  // Printing (webview_print.cpp)
  void print(Respond respond);
  void onPagePrint();
  // Writes the printout and has the UI open it; `done` runs once it is written, or with
  // `untilOpened` once the UI has answered.
  void printToPdf(std::function<void(messaging::MethodResult)> done, bool untilOpened);

  // The clipboard and editing commands (webview_clipboard.cpp)
  void paste(const messaging::Value& arguments, Respond respond);
  void editCommand(const messaging::Value& arguments, Respond respond);
  void onClipboardText(const std::string& text);
  // The host's isolated world in the main frame's document; nullptr between documents.
  const ExecutionContext* hostWorld() const;

  // Page events (webview_page_events.cpp)
  void onFrameNavigated(const Json& params);
  void onNavigatedWithinDocument(const Json& params);
  void onFrameStartedLoading(const Json& params);
  void onFrameStoppedLoading(const Json& params);
  void onLifecycleEvent(const Json& params);
  void onRequestWillBeSent(const Json& params);
  void onLoadingFailed(const Json& params);
  void onSecurityStateChanged(const Json& params);
  void onExecutionContextCreated(const Json& params);
  void onExecutionContextDestroyed(const Json& params);
  void onExecutionContextsCleared();
  void onBindingCalled(const Json& params);
  void onDialogOpening(const Json& params);
  void reportLoadError(const std::string& loaderId, const std::string& errorText);
  void setLoading(bool loading);
  void refreshHistory();
  void onWebMessage(const ExecutionContext& context, const std::string& payload);
  void onFullScreenChange(const ExecutionContext& context, const std::string& payload);
  void setTitle(const std::string& title);

  // Permissions (webview_permissions.cpp)
  void onPermissionRequest(const ExecutionContext& context, const std::string& payload);
  void askNextPermission(std::shared_ptr<PermissionRequest> request);
  void answerPermissionRequest(const PermissionRequest& request, bool granted);

  // Script dialogs (webview_dialogs.cpp)
  void onDialogClosed();
  void answerDialog(const DialogAnswer& answer);
  // The view closes or its browser went away: nothing the UI answers later reaches the page.
  void endBrowserUiRequests();

  // File choosers (webview_file_chooser.cpp)
  void onFileChooserOpened(const Json& params);
  void askForFiles(std::int64_t backendNodeId, bool multiple, std::vector<std::string> accept);

  // HTTP authentication (webview_auth.cpp)
  static Json authInterception();
  void onRequestPaused(const Json& params);
  void onAuthRequired(const Json& params);
  void askNextAuthentication();

  // Files dragged from the desktop (webview_drag.cpp)
  void dragEvent(const messaging::Value& arguments, Respond respond);

  bool isMainFrame(const std::string& frameId) const { return frameId == targetId_; }
  void emit(const char* type, messaging::Value value) { events_.emit(type, std::move(value)); }

  std::shared_ptr<DevToolsConnection> connection_;
  Config config_;
  std::string targetId_;  // also the main frame's id
  std::shared_ptr<DevToolsSession> session_;
  PageBindingNames bindings_;
  std::int64_t textureId_ = 0;
  std::unique_ptr<FrameSource> frames_;
  bool servedByProvider_ = false;  // frames_ and input_ come from config_.frameProvider
  bool enginePopups_ = false;      // the page's pop-ups are seen: no in-page replacements
  std::unique_ptr<InputSink> input_;
  std::optional<messaging::MethodChannel> instanceChannel_;
  std::optional<messaging::EventChannel> eventChannel_;
  EventEmitter events_;
  bool closed_ = false;
  bool browserGone_ = false;  // no page: the browser went away and the view waits for a new one

  // Recovery state.
  BrowserState browserState_ = BrowserState::kRunning;
  std::uint64_t attachGeneration_ = 0;           // bumped whenever a page is lost or being replaced
  std::string lastUrl_;                          // of the main frame's last committed navigation
  std::optional<std::string> urlAfterRecovery_;  // a loadUrl that came while recovering
  std::optional<SurfaceSize> surface_;           // the last size the UI gave
  bool pageReady_ = true;                        // commands go to the page; false while it is away
  bool awaitingReload_ = false;  // "running" waits for the recovery navigation to load
  bool reloadStarted_ = false;
  std::deque<DeferredCall> deferredCalls_;
  std::vector<Respond> navigationReplies_;  // loadUrl calls answered by the recovery navigation

  // Page state as last reported to the UI.
  std::map<int, ExecutionContext> contexts_;
  bool loading_ = false;
  std::string documentLoaderId_;  // of the main frame's current document
  bool fullScreen_ = false;
  std::optional<std::string> title_;
  std::optional<std::string> securityState_;
  std::optional<std::string> cursor_;
  std::deque<std::string> mainDocumentRequests_;  // request ids of main-frame documents
  std::deque<std::string> reportedLoadErrors_;    // loader ids already reported
  bool historyInFlight_ = false;
  bool historyWanted_ = false;

  // Input state the UI does not send with every event.
  MouseState mouse_;
  bool cursorKnown_ = false;
  TouchTracker touches_;
  int keyModifiers_ = 0;
  bool probeInFlight_ = false;
  bool probeAgain_ = false;
  std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
  PageZoom zoom_;

  bool pagePrintInFlight_ = false;  // window.print() waits for the printout before another

  int pendingPermissionRequests_ = 0;

  // Browser UI requests. A page shows one dialog at a time.
  struct WaitingDialog {
    std::uint64_t id = 0;
    std::string type;
  };
  // Each question to the UI has an id, so that an answer the view no longer waits for (the
  // view closed, the page went away) is told apart from one it does.
  std::uint64_t lastQuestion_ = 0;
  std::optional<WaitingDialog> dialog_;
  DialogLoopGuard dialogLoops_;
  std::uint64_t fileQuestion_ = 0;     // the chooser being asked; 0: none
  std::deque<AuthRequest> authQueue_;  // the front one's challenge is being asked
  std::uint64_t authQuestion_ = 0;     // 0: none
  bool externalOpenPending_ = false;
  bool dragging_ = false;
};

}  // namespace host
