// HTTP authentication (basic, digest, NTLM, negotiate), asked of the UI.
//
// The browser reports a sign-in challenge (Fetch.authRequired) only for requests it intercepts,
// so every web request of the page is paused and at once sent on unchanged. A challenge's realm
// is the server's text, so the UI is asked only for the main frame's documents, the portal's own
// requests and proxies; any other request (an image, a frame of some other site) fails as if
// the user had cancelled. The UI is asked one challenge at a time, with a few more waiting at
// most; its answer also serves the requests that wait on the same challenge (a page and its
// images behind one realm ask once). An origin that asks again soon is offered to be stopped,
// as dialogs are. Passwords pass straight through: they are never logged, kept or put into a
// message.

#include <algorithm>
#include <cctype>

#include "host/webview/page_prompts.h"
#include "protocol/browser_ui_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

// Challenges in line (the one being asked and those waiting), and requests waiting on them all:
// beyond these a page is only piling up prompts.
constexpr std::size_t kMaxChallenges = 4;
constexpr std::size_t kMaxWaitingRequests = 32;

const Json kCancelled{{"response", "CancelAuth"}};

}  // namespace

// The browser reports a challenge only for a request a pattern matches at the request stage (at
// the response stage it pauses the 401 itself instead, and no pattern at all is refused), so
// every web request is matched; data:, blob: and the like cannot meet a challenge and are not.
Json PagePrompts::authInterception() {
  return Json{
      {"handleAuthRequests", true},
      {"patterns", Json::array({Json{{"urlPattern", "http://*"}, {"requestStage", "Request"}},
                                Json{{"urlPattern", "https://*"}, {"requestStage", "Request"}}})}};
}

void PagePrompts::onRequestPaused(const Session& from, const Json& params) {
  from->send("Fetch.continueRequest", Json{{"requestId", params.value("requestId", "")}});
}

bool PagePrompts::mayAskToSignIn(const Session& from, const Json& params) const {
  const Json& challenge = params.value("authChallenge", Json::object());
  if (challenge.value("source", "") == "Proxy") return true;
  // A frame of another site shares no frame id with the page, but its session tells it apart
  // all the same.
  if (params.value("resourceType", "") == "Document" && from == view_.session &&
      view_.isMainFrame(params.value("frameId", ""))) {
    return true;
  }
  const std::string origin = webOrigin(params.value("request", Json::object()).value("url", ""));
  auto isAmong = [&origin](const std::vector<std::string>& origins) {
    return std::find(origins.begin(), origins.end(), origin) != origins.end();
  };
  return !origin.empty() &&
         (isAmong(view_.config.portalOrigins) || isAmong(view_.config.trustedOrigins));
}

void PagePrompts::onAuthRequired(const Session& from, const Json& params) {
  const Json& challenge = params.value("authChallenge", Json::object());
  AuthRequest request;
  request.session = from;
  request.requestId = params.value("requestId", "");
  request.url = params.value("request", Json::object()).value("url", "");
  request.origin = challenge.value("origin", "");
  request.scheme = challenge.value("scheme", "");
  std::transform(request.scheme.begin(), request.scheme.end(), request.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  request.realm = challenge.value("realm", "");
  request.isProxy = challenge.value("source", "") == "Proxy";

  const bool joinsWaiting =
      std::any_of(authQueue_.begin(), authQueue_.end(),
                  [&](const AuthRequest& r) { return r.sameChallenge(request); });
  const bool roomToWait = authQueue_.size() < kMaxWaitingRequests &&
                          (joinsWaiting || challengesInLine() < kMaxChallenges);
  if (!mayAskToSignIn(from, params) || !roomToWait) {
    from->send("Fetch.continueWithAuth",
               Json{{"requestId", request.requestId}, {"authChallengeResponse", kCancelled}});
    return;
  }
  authQueue_.push_back(std::move(request));
  if (authQuestion_ == 0) askNextAuthentication();
}

std::size_t PagePrompts::challengesInLine() const {
  std::size_t count = 0;
  for (auto it = authQueue_.begin(); it != authQueue_.end(); ++it) {
    const bool counted = std::any_of(authQueue_.begin(), it,
                                     [&it](const AuthRequest& r) { return r.sameChallenge(*it); });
    if (!counted) ++count;
  }
  return count;
}

// Answers the asked challenge's requests, and every other waiting on the same challenge.
void PagePrompts::answerAuthentication(const AuthRequest& asked, const Json& response) {
  for (auto it = authQueue_.begin(); it != authQueue_.end();) {
    if (!asked.sameChallenge(*it)) {
      ++it;
      continue;
    }
    // A request whose frame went is gone with it.
    if (const Session session = it->session.lock()) {
      session->send("Fetch.continueWithAuth",
                    Json{{"requestId", it->requestId}, {"authChallengeResponse", response}});
    }
    it = authQueue_.erase(it);
  }
}

void PagePrompts::askNextAuthentication() {
  authQuestion_ = 0;
  DialogLoopGuard::Decision decision;
  while (!authQueue_.empty() && view_.lifecycle.hasPage()) {
    decision = signInLoops_.opening(authQueue_.front().origin, DialogLoopGuard::Clock::now());
    if (!decision.suppressed) break;
    answerAuthentication(AuthRequest(authQueue_.front()), kCancelled);
  }
  if (authQueue_.empty() || !view_.lifecycle.hasPage()) return;
  authQuestion_ = ++lastQuestion_;
  const AuthRequest& request = authQueue_.front();
  auto answer = [weak = view_.weakRef(this), id = authQuestion_](MethodResult reply) {
    auto self = weak.lock();
    if (!self || self->view_.lifecycle.closed() || self->authQuestion_ != id ||
        self->authQueue_.empty())
      return;
    const std::optional<Credentials> credentials = credentialsFrom(reply);
    const Json response = credentials ? Json{{"response", "ProvideCredentials"},
                                             {"username", credentials->username},
                                             {"password", credentials->password}}
                                      : kCancelled;
    const AuthRequest asked = self->authQueue_.front();
    self->signInLoops_.closed(asked.origin, DialogLoopGuard::Clock::now());
    if (asksToSuppress(reply)) self->signInLoops_.suppress(asked.origin);
    self->answerAuthentication(asked, response);
    self->askNextAuthentication();
  };
  if (!view_.config.browserUi) return answer(MethodResult::notImplemented());
  view_.config.browserUi->invokeMethod(
      protocol::browser_ui::method::kAuthenticate,
      Value(messaging::Map{{"textureId", view_.textureId},
                           {"url", request.url},
                           {"origin", request.origin},
                           {"scheme", request.scheme},
                           {"realm", request.realm},
                           {"isProxy", request.isProxy},
                           {"offerSuppression", decision.offerSuppression}}),
      std::move(answer));
}

}  // namespace host
