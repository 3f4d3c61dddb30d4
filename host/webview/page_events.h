#pragma once

// The page's DevTools events as the UI's events: the URL, loading, load errors, the title, the
// history, the security state, the page's web messages and element full screen; and the page's
// execution contexts, by which the calls of the host's bindings are told apart and the host's
// scripts find the main frame's worlds.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "host/webview/view_context.h"

namespace host {

struct ExecutionContext {
  std::string frameId;
  std::string origin;
  std::string uniqueId;
  bool isMainWorld = false;
  std::string worldName;
};

class PageEvents {
 public:
  // What the page asks of others through the host's bindings, and news for them.
  struct Links {
    std::function<void(bool loading)> loadingChanged;
    // A new document in the main frame, or its load: the content under the pointer changed.
    std::function<void()> contentChanged;
    std::function<void(const ExecutionContext& context, const std::string& payload)>
        permissionRequested;
    // The main frame's copy and window.print(); other frames get neither.
    std::function<void(const std::string& text)> copied;
    std::function<void()> printRequested;
    // The user clicked a link to another program (mailto:, tel:, ...).
    std::function<void(const std::string& url)> externalLinkClicked;
    // Keep the frames at the last picture, or follow the page again: the browser's warning
    // page after a security failure is never shown, only the app's notice that replaces it.
    std::function<void(bool held)> holdFrames;
    // What a frame of the page's process tells of its focus (focus_settle.h).
    std::function<void(const std::string& what)> focusReported;
  };

  PageEvents(ViewContext& view, Links links);

  void onFrameNavigated(const Json& params);
  void onNavigatedWithinDocument(const Json& params);
  // A navigation of the main frame to another document starts loading. A window the page opened
  // without an opener was already loading when it was attached (app_windows.h): this, which the
  // browser tells again once the page's events are on, is its only sign of the start.
  void onFrameStartedNavigating(const Json& params);
  void onFrameStartedLoading(const Json& params);
  void onFrameStoppedLoading(const Json& params);
  void onLifecycleEvent(const Json& params);
  void onRequestWillBeSent(const Json& params);
  // Fetch.requestPaused: a request of the page waits for the host before it is sent.
  void onRequestPaused(const Json& params);
  void onResponseReceived(const Json& params);
  void onLoadingFailed(const Json& params);
  // The navigation guard stopped a main-frame request before it was sent.
  void onNavigationStopped();
  void onSecurityStateChanged(const Json& params);
  void onExecutionContextCreated(const Json& params);
  void onExecutionContextDestroyed(const Json& params);
  void onExecutionContextsCleared();
  void onBindingCalled(const Json& params);
  // Target.targetInfoChanged: the title the browser gives the page.
  void onTargetInfoChanged(const Json& targetInfo);
  // Page.documentOpened: another page writes a document into this one's window (document.open(),
  // as into a window it opened), which nothing else reports the title of.
  void onDocumentOpened(const Json& params);

  // A navigation failed; Page.navigate's reply and Network.loadingFailed both tell of it.
  void reportLoadError(const std::string& loaderId, const std::string& errorText);
  void setLoading(bool loading);
  // What the UI was told about the old document no longer holds for a new page.
  void reset();

  // The host's isolated world in the main frame's document; nullptr between documents.
  const ExecutionContext* hostWorld() const;
  // The web origin (browser_ui_replies.h) of the main frame's document; empty between
  // documents or for other than web pages.
  std::string documentWebOrigin() const;
  // Whether a frame of the page has this id.
  bool showsFrame(const std::string& frameId) const;
  // The main frame's current document (its loader id), and its URL.
  const std::string& documentLoaderId() const { return documentLoaderId_; }
  const std::string& lastUrl() const { return lastUrl_; }

 private:
  void refreshHistory();
  void showSecurityNotice();
  void holdForNotice(bool held);
  void onWebMessage(const ExecutionContext& context, const std::string& payload);
  void onFullScreenChange(const ExecutionContext& context, const std::string& payload);
  void setFullScreen(bool fullScreen);
  void setTitle(const std::string& title);

  ViewContext& view_;
  Links links_;
  std::map<int, ExecutionContext> contexts_;
  std::string documentLoaderId_;  // of the main frame's current document
  std::string lastUrl_;           // of the main frame's last committed navigation
  std::string failedUrl_;         // what the browser's error page in the main frame stands for
  bool securityFailure_ = false;  // the last failed load was not safe
  // The frames wait from a main-frame request until its server answered, or, after a security
  // failure, until the notice in place of the browser's warning has been painted.
  bool heldForNotice_ = false;
  std::uint64_t holdCount_ = 0;                   // which hold a deadline is for
  std::deque<std::string> mainDocumentRequests_;  // request ids of main-frame documents
  std::deque<std::string> reportedLoadErrors_;    // loader ids already reported
  bool historyInFlight_ = false;
  bool historyWanted_ = false;  // asked again while in flight, or refused while swapping pages
  // A navigation of the main frame to another document started and has not committed.
  bool navigationPending_ = false;
  // As last reported to the UI.
  bool loading_ = false;
  bool fullScreen_ = false;
  std::optional<std::string> title_;
  std::optional<std::string> securityState_;
};

}  // namespace host
