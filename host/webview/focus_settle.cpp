#include "host/webview/focus_settle.h"

#include <utility>

namespace host {

namespace {

// Answered from a task of the renderer's main thread: one of normal priority, after the input
// already queued there (the renderer runs the debugger's commands ahead of its input, so an
// answer at once could come before a press the browser had just passed on). A frame's page
// that replaced setTimeout or Promise only delays its own keys, within kPatience.
Json roundTrip(const std::optional<std::string>& world) {
  Json params{{"expression", "new Promise((settled) => setTimeout(settled, 0))"},
              {"awaitPromise", true},
              {"silent", true},
              {"returnByValue", true}};
  if (world) params["uniqueContextId"] = *world;
  return params;
}

struct Pending {
  int remaining = 0;
  std::function<void()> settled;
  void one() {
    if (--remaining == 0 && settled) std::exchange(settled, nullptr)();
  }
};

}  // namespace

void FocusSettle::afterPress(const std::vector<Target>& targets, std::function<void()> settled) {
  auto pending = std::make_shared<Pending>();
  pending->remaining = 1;  // held until every round trip is sent
  pending->settled = std::move(settled);
  for (const Target& target : targets) {
    if (!target.session) continue;
    const std::string id = target.session->id();
    if (missed_->contains(id)) {
      // Not waited for; its answer says it is back.
      target.session->send("Runtime.evaluate", roundTrip(target.world),
                           [missed = missed_, id](const base::Result<Json>& reply) {
                             if (reply) missed->erase(id);
                           });
      continue;
    }
    ++pending->remaining;
    target.session->send(
        "Runtime.evaluate", roundTrip(target.world),
        [missed = missed_, id, pending](const base::Result<Json>& reply) {
          if (!reply && reply.error().code == base::ErrorCode::kTimeout) missed->insert(id);
          pending->one();
        },
        kPatience);
  }
  pending->one();
}

}  // namespace host
