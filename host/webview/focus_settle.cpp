#include "host/webview/focus_settle.h"

#include <utility>

namespace host {

namespace {

// Answered from a task of normal priority on the renderer's main thread, after the input
// queued there: the debugger's commands can run ahead of that input, and an answer at once
// missed presses the browser had only just passed on (the display source's). A frame's page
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

// One round trip through each target; `done` once each answered, missed or went.
void roundTrips(const std::vector<FocusSettle::Target>& targets,
                const std::shared_ptr<std::set<std::string>>& missed, std::function<void()> done) {
  auto pending = std::make_shared<Pending>();
  pending->remaining = 1;  // held until every round trip is sent
  pending->settled = std::move(done);
  for (const FocusSettle::Target& target : targets) {
    if (!target.session) continue;
    const std::string id = target.session->id();
    if (missed->contains(id)) {
      // Not waited for; its answer says it is back.
      target.session->send("Runtime.evaluate", roundTrip(target.world),
                           [missed, id](const base::Result<Json>& reply) {
                             if (reply) missed->erase(id);
                           });
      continue;
    }
    ++pending->remaining;
    target.session->send(
        "Runtime.evaluate", roundTrip(target.world),
        [missed, id, pending](const base::Result<Json>& reply) {
          if (!reply && reply.error().code == base::ErrorCode::kTimeout) missed->insert(id);
          pending->one();
        },
        FocusSettle::kPatience);
  }
  pending->one();
}

}  // namespace

void FocusSettle::afterPress(const std::vector<Target>& targets, std::function<void()> settled) {
  // The first round settles where the browser sends the press: it may have to ask the
  // renderers which frame is under the pointer before the press goes anywhere. The second
  // settles the renderer it went to, which has it by then.
  roundTrips(targets, missed_, [targets, missed = missed_, settled = std::move(settled)]() mutable {
    roundTrips(targets, missed, std::move(settled));
  });
}

}  // namespace host
