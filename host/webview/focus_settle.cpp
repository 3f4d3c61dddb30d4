#include "host/webview/focus_settle.h"

#include <algorithm>
#include <utility>

namespace host {

FocusSettle::FocusSettle(std::function<std::shared_ptr<base::TaskRunner>()> runner)
    : runner_(std::move(runner)) {}

void FocusSettle::afterPress(const std::vector<std::string>& frames,
                             std::function<void()> settled) {
  settle();
  std::erase_if(holdsFocus_, [&](const auto& entry) {
    return !entry.first.empty() &&
           std::find(frames.begin(), frames.end(), entry.first) == frames.end();
  });
  const auto runner = runner_();
  if (!runner) return settled();
  settled_ = std::move(settled);
  const std::uint64_t wait = ++wait_;
  runner->postDelayed(kPatience, [this, alive = std::weak_ptr<bool>(alive_), wait] {
    if (!alive.expired() && wait == wait_) settle();
  });
}

void FocusSettle::reported(const std::string& session, const std::string& what) {
  if (what == "focus" || what == "blur") {
    holdsFocus_[session] = what == "focus";
    if (movedTo_) settleOnceLetGo();
    return;
  }
  // A press while nothing waits is one the host did not wait for (a touch's, or one whose wait
  // ran out): it settles nothing later.
  if (what != "press" || !settled_ || movedTo_) return;
  const auto holds = holdsFocus_.find(session);
  // Not there (the page kept the focus where it was): the browser had nothing to learn.
  if (holds == holdsFocus_.end() || !holds->second) return settle();
  movedTo_ = session;
  settleOnceLetGo();
}

void FocusSettle::forget(const std::string& session) {
  holdsFocus_.erase(session);
  if (movedTo_) settleOnceLetGo();
}

void FocusSettle::reset() {
  settle();
  holdsFocus_.clear();
}

void FocusSettle::settleOnceLetGo() {
  for (const auto& [session, holds] : holdsFocus_) {
    if (holds && session != *movedTo_) return;
  }
  settle();
}

void FocusSettle::settle() {
  ++wait_;
  movedTo_.reset();
  if (settled_) std::exchange(settled_, nullptr)();
}

}  // namespace host
