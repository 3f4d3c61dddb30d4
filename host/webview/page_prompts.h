#pragma once

// Questions the page puts to the user and waits on: script dialogs, sign-in challenges (HTTP
// authentication), file choosers and permission requests. Each goes to the UI; every question
// has an id, so that an answer the view no longer waits for (the view closed, the page went
// away) is told apart from one it does.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/webview/browser_ui_replies.h"
#include "host/webview/page_events.h"
#include "host/webview/view_context.h"

namespace host {

class PagePrompts {
 public:
  // Whose dialogs the main frame's document shows (its web origin), for the dialog loop guard.
  PagePrompts(ViewContext& view, std::function<std::string()> currentOrigin);

  // Fetch.enable's parameters: the interception behind sign-in challenges.
  static Json authInterception();

  // Each question comes on a session, the page's or a frame's (frame_sessions.h), and its
  // answer goes back there.
  using Session = std::shared_ptr<DevToolsSession>;

  // Script dialogs (prompt_dialogs.cpp)
  void onDialogOpening(const Session& from, const Json& params);
  // A dialog also closes without us, when its page goes away.
  void onDialogClosed();
  // File choosers (prompt_file_chooser.cpp)
  void onFileChooserOpened(const Session& from, const Json& params);
  // HTTP authentication (prompt_sign_in.cpp)
  void onRequestPaused(const Session& from, const Json& params);
  void onAuthRequired(const Session& from, const Json& params);
  // Permissions (prompt_permissions.cpp)
  void onPermissionRequest(const Session& from, const ExecutionContext& context,
                           const std::string& payload);

  // The view closes or its page went away: nothing the UI answers later reaches the page, and
  // a dialog still open is cancelled.
  void end();

 private:
  struct PermissionRequest;
  // A request paused on a server's or proxy's sign-in challenge (Fetch.authRequired).
  struct AuthRequest {
    std::weak_ptr<DevToolsSession> session;
    std::string requestId;
    std::string url;
    std::string origin;
    std::string scheme;  // lower-cased
    std::string realm;
    bool isProxy = false;

    bool sameChallenge(const AuthRequest& other) const {
      return other.origin == origin && other.scheme == scheme && other.realm == realm &&
             other.isProxy == isProxy;
    }
  };
  // A page shows one dialog at a time.
  struct WaitingDialog {
    std::uint64_t id = 0;
    std::string type;
    std::string origin;  // the page's, when it opened
    std::weak_ptr<DevToolsSession> session;
  };

  void answerDialog(const DialogAnswer& answer);
  void askForFiles(const Session& from, std::int64_t backendNodeId, bool multiple,
                   std::vector<std::string> accept);
  bool mayAskToSignIn(const Session& from, const Json& params) const;
  // Distinct challenges among the waiting requests.
  std::size_t challengesInLine() const;
  void answerAuthentication(const AuthRequest& asked, const Json& response);
  void askNextAuthentication();
  void askNextPermission(std::shared_ptr<PermissionRequest> request);
  void answerPermissionRequest(const PermissionRequest& request, bool granted);

  ViewContext& view_;
  std::function<std::string()> currentOrigin_;
  std::uint64_t lastQuestion_ = 0;
  std::optional<WaitingDialog> dialog_;
  DialogLoopGuard dialogLoops_;
  std::uint64_t fileQuestion_ = 0;     // the chooser being asked; 0: none
  std::deque<AuthRequest> authQueue_;  // the front one's challenge is being asked
  std::uint64_t authQuestion_ = 0;     // 0: none
  DialogLoopGuard signInLoops_;        // per challenging origin
  int pendingPermissionRequests_ = 0;
};

}  // namespace host
