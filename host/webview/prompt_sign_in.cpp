// HTTP authentication (basic, digest, NTLM, negotiate), asked of the UI.
//
// The browser reports a sign-in challenge (Fetch.authRequired) only for requests it intercepts,
// so every web request of the page is paused and at once sent on unchanged. The UI is asked
// one challenge at a time; its answer also serves the requests that wait on the same challenge
// (a page and its images behind one realm ask once). Passwords pass straight through: they are
// never logged, kept or put into a message.

#include <algorithm>
#include <cctype>

#include "host/webview/page_prompts.h"
#include "protocol/browser_ui_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

// The browser reports a challenge only for a request a pattern matches at the request stage (at
// the response stage it pauses the 401 itself instead, and no pattern at all is refused), so
// every web request is matched; data:, blob: and the like cannot meet a challenge and are not.
Json PagePrompts::authInterception() {
  return Json{
      {"handleAuthRequests", true},
      {"patterns", Json::array({Json{{"urlPattern", "http://*"}, {"requestStage", "Request"}},
                                Json{{"urlPattern", "https://*"}, {"requestStage", "Request"}}})}};
}

void PagePrompts::onRequestPaused(const Json& params) {
  view_.session->send("Fetch.continueRequest", Json{{"requestId", params.value("requestId", "")}});
}

void PagePrompts::onAuthRequired(const Json& params) {
  const Json& challenge = params.value("authChallenge", Json::object());
  AuthRequest request;
  request.requestId = params.value("requestId", "");
  request.url = params.value("request", Json::object()).value("url", "");
  request.origin = challenge.value("origin", "");
  request.scheme = challenge.value("scheme", "");
  std::transform(request.scheme.begin(), request.scheme.end(), request.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  request.realm = challenge.value("realm", "");
  request.isProxy = challenge.value("source", "") == "Proxy";
  authQueue_.push_back(std::move(request));
  if (authQuestion_ == 0) askNextAuthentication();
}

void PagePrompts::askNextAuthentication() {
  authQuestion_ = 0;
  if (authQueue_.empty() || !view_.lifecycle.hasPage()) return;
  authQuestion_ = ++lastQuestion_;
  const AuthRequest& request = authQueue_.front();
  auto answer = [weak = view_.weakRef(this), id = authQuestion_](MethodResult reply) {
    auto self = weak.lock();
    if (!self || self->view_.lifecycle.closed() || self->authQuestion_ != id ||
        self->authQueue_.empty())
      return;
    const std::optional<Credentials> credentials = credentialsFrom(reply);
    Json response = credentials ? Json{{"response", "ProvideCredentials"},
                                       {"username", credentials->username},
                                       {"password", credentials->password}}
                                : Json{{"response", "CancelAuth"}};
    const AuthRequest asked = self->authQueue_.front();
    auto sameChallenge = [&asked](const AuthRequest& other) {
      return other.origin == asked.origin && other.scheme == asked.scheme &&
             other.realm == asked.realm && other.isProxy == asked.isProxy;
    };
    auto& queue = self->authQueue_;
    for (auto it = queue.begin(); it != queue.end();) {
      if (!sameChallenge(*it)) {
        ++it;
        continue;
      }
      self->view_.session->send(
          "Fetch.continueWithAuth",
          Json{{"requestId", it->requestId}, {"authChallengeResponse", response}});
      it = queue.erase(it);
    }
    self->askNextAuthentication();
  };
  if (!view_.config.browserUi) return answer(MethodResult::notImplemented());
  view_.config.browserUi->invokeMethod(protocol::browser_ui::method::kAuthenticate,
                                       Value(messaging::Map{{"textureId", view_.textureId},
                                                            {"url", request.url},
                                                            {"origin", request.origin},
                                                            {"scheme", request.scheme},
                                                            {"realm", request.realm},
                                                            {"isProxy", request.isProxy}}),
                                       std::move(answer));
}

}  // namespace host
