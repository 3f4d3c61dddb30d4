// Permission requests of pages (camera, microphone, location, notifications).
//
// The injected wrappers hold each request until the host has asked the UI ("permissionRequested")
// and answered; the browser's standing answer for every origin is "denied", set when it starts,
// so a page that bypasses the wrappers is refused all the same.

#include <algorithm>
#include <array>
#include <string_view>

#include "host/webview/page_prompts.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

constexpr std::array<std::string_view, 4> kPermissionKinds{"geolocation", "camera", "microphone",
                                                           "notifications"};
// A page asking again and again must not flood the UI with questions.
constexpr int kMaxPendingRequests = 8;

// The host's decision on the UI's answer. Granting is not offered yet: whatever the UI says
// (null, an error, no handler), the default applies, which is to deny.
bool grantedByAnswer(const MethodResult&) { return false; }

}  // namespace

struct PagePrompts::PermissionRequest {
  std::int64_t id = 0;
  std::vector<std::string> kinds;
  std::size_t next = 0;  // the kind to ask about next
  std::string origin;
  std::string contextUniqueId;             // where the page waits for the answer
  std::weak_ptr<DevToolsSession> session;  // the session of that context's frame
};

void PagePrompts::onPermissionRequest(const Session& from, const ExecutionContext& context,
                                      const std::string& payload) {
  const Json request = Json::parse(payload, nullptr, false);
  if (!request.is_object() || !request.contains("id") || !request["id"].is_number_integer() ||
      !request.contains("kinds") || !request["kinds"].is_array() || request["kinds"].empty()) {
    return;
  }
  auto pending = std::make_shared<PermissionRequest>();
  pending->id = request["id"].get<std::int64_t>();
  pending->origin = context.origin;
  pending->contextUniqueId = context.uniqueId;
  pending->session = from;
  for (const Json& kind : request["kinds"]) {
    if (!kind.is_string() || std::find(kPermissionKinds.begin(), kPermissionKinds.end(),
                                       kind.get<std::string>()) == kPermissionKinds.end()) {
      return;
    }
    pending->kinds.push_back(kind.get<std::string>());
  }
  if (pendingPermissionRequests_ >= kMaxPendingRequests) {
    answerPermissionRequest(*pending, false);
    return;
  }
  ++pendingPermissionRequests_;
  askNextPermission(std::move(pending));
}

// One question per kind, in turn; the first refusal refuses the request.
void PagePrompts::askNextPermission(std::shared_ptr<PermissionRequest> request) {
  if (request->next == request->kinds.size()) {
    --pendingPermissionRequests_;
    answerPermissionRequest(*request, true);
    return;
  }
  const std::string& kind = request->kinds[request->next];
  view_.instanceChannel->invokeMethod(
      protocol::method::kPermissionRequested,
      Value(messaging::Map{{"kind", kind}, {"origin", request->origin}}),
      [weak = view_.weakRef(this), request](MethodResult answer) {
        auto self = weak.lock();
        if (!self || self->view_.lifecycle.closed()) return;
        if (!grantedByAnswer(answer)) {
          --self->pendingPermissionRequests_;
          self->answerPermissionRequest(*request, false);
          return;
        }
        ++request->next;
        self->askNextPermission(request);
      });
}

void PagePrompts::answerPermissionRequest(const PermissionRequest& request, bool granted) {
  const Session session = request.session.lock();
  if (!view_.lifecycle.hasPage() || !session) return;
  session->send("Runtime.evaluate",
                Json{{"expression", permissionReplyExpression(view_.bindings, request.id, granted)},
                     {"uniqueContextId", request.contextUniqueId},
                     {"silent", true}});
}

}  // namespace host
