#pragma once

// Where keys go after a press, with frames of another site on the page. Keys sent on the page's
// session go to the widget of the frame the browser holds focused when it takes each key. The
// browser learns of a new focus only when the renderer that took the press tells it, once it
// has handled the press; how long that takes is the renderers' (and, before it, the
// browser's, which may first ask them which frame is under the pointer), and nothing the host
// can ask the renderer that took the press is sure to come back after that word.
//
// What is sure: the browser tells the renderer of the frame that had the focus that it lost it,
// and only after taking the change itself. So each frame's isolated world tells the host when
// its window takes or loses the focus and when it has handled a press
// (isolated_world/focus_report.js). After a press the keys wait until the frame that took it
// says so; if that press moved the focus to it, they wait on until no frame of another process
// (another session) still holds the focus. A page without such frames has one widget and needs
// none of this. Host thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task_runner.h"

namespace host {

class FocusSettle {
 public:
  // How long keys wait at most after a press: for one that no frame tells of (the engine's own
  // pop-up took it), or a frame whose renderer is stuck. Longer than a busy renderer takes.
  static constexpr std::chrono::milliseconds kPatience{400};

  // Where the wait's end is timed.
  explicit FocusSettle(std::function<std::shared_ptr<base::TaskRunner>()> runner);

  // A press was delivered, on a page whose frames of other sites have the sessions `frames`
  // (the page's own is the empty id): `settled` runs once the browser knows where the focus
  // is, or after kPatience. One press at a time (the next is sent only after it); a wait still
  // open is ended first.
  void afterPress(const std::vector<std::string>& frames, std::function<void()> settled);
  // What a frame told ("focus", "blur", "press"), by the session it came on.
  void reported(const std::string& session, const std::string& what);
  // A frame's session went.
  void forget(const std::string& session);
  // The page is gone: a wait still open ends now, and what frames told is forgotten.
  void reset();

 private:
  void settleOnceLetGo();
  void settle();

  std::function<std::shared_ptr<base::TaskRunner>()> runner_;
  std::map<std::string, bool> holdsFocus_;  // by session, as last told
  std::function<void()> settled_;
  std::optional<std::string> movedTo_;  // the press moved the focus to this session's frame
  std::uint64_t wait_ = 0;              // which wait the timer belongs to
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace host
