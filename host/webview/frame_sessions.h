#pragma once

// The page's frames of other sites. The browser runs each in a process of its own, as a target
// of its own: nothing sent on the page's session reaches it. Every such frame is attached as it
// appears and held by the browser until it is prepared like the page (the host's main-world
// script and its bindings, file choosers and sign-in challenges intercepted, its own frames of
// other sites attached in turn), so that none of its questions, printing or copying reaches the
// browser's own prompts. What it asks goes to the view's parts with the frame's session, which
// is where the answer must go.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/webview/devtools_calls.h"
#include "host/webview/page_events.h"
#include "host/webview/view_context.h"

namespace host {

class FrameSessions {
 public:
  using Session = std::shared_ptr<DevToolsSession>;
  // A frame attached: its session, its frame's id (its target's), the session it was attached
  // on (empty: the page's; else the frame it is within) and the frame whose document holds its
  // owner element (a frame of that session's own process, or its main frame).
  struct Attached {
    std::string sessionId;
    Session session;
    std::string frameId;
    std::string parent;
    std::string parentFrameId;
  };
  // Where a frame's questions go; each gets the session to answer on.
  struct Links {
    std::function<void(const Session& from, const Json& params)> dialogOpening;
    std::function<void()> dialogClosed;
    std::function<void(const Session& from, const Json& params)> fileChooserOpened;
    std::function<void(const Session& from, const Json& params)> requestPaused;
    std::function<void(const Session& from, const Json& params)> authRequired;
    std::function<void(const Session& from, const ExecutionContext& context,
                       const std::string& payload)>
        permissionRequested;
    // The user clicked a link to another program in the frame.
    std::function<void(const std::string& url)> externalLinkClicked;
    std::function<void(const Json& params)> windowOpen;
    // For the page's accessibility (page_accessibility.h): a frame came, its session saw a
    // navigation, it went (detached, or its renderer crashed).
    std::function<void(const Attached& frame)> frameAttached;
    std::function<void(const std::string& sessionId, const Json& params)> frameNavigated;
    std::function<void(const std::string& sessionId)> frameGone;
    // Page.frameDetached on a frame's session: a frame of its own process went.
    std::function<void(const std::string& sessionId, const Json& params)> frameDetached;
    // What the frame tells of its focus (focus_settle.h), with its session's id.
    std::function<void(const std::string& sessionId, const std::string& what)> focusReported;
  };

  FrameSessions(ViewContext& view, Links links);

  // Target.setAutoAttach's parameters for the page's session and each frame's: frames of other
  // sites only, each held until it is let run.
  static Json autoAttachParams();

  // Target.attachedToTarget on the page's session (`parent` empty) or a frame's (its session's
  // id); Target.detachedFromTarget.
  void onAttached(const Json& params, const std::string& parent = {});
  void onDetached(const Json& params);
  // The page is gone (a new one, or the view closes): so are its frames' sessions.
  void reset();
  // The frames attached now.
  std::vector<Attached> attached() const;

 private:
  struct Frame {
    Session session;
    std::map<int, ExecutionContext> contexts;
    std::string frameId;
    std::string parent;
    std::string parentFrameId;
  };

  void subscribe(const std::string& sessionId);
  std::vector<DevToolsCommand> preparation() const;
  void onBindingCalled(const std::string& sessionId, Frame& frame, const Json& params);
  template <class Handler>
  void on(const std::string& sessionId, const char* eventMethod, Handler handler);

  ViewContext& view_;
  Links links_;
  std::map<std::string, Frame> frames_;  // by session id
};

}  // namespace host
