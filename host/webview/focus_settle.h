#pragma once

// Where keys go after a press, with frames of another site on the page. Keys sent on the page's
// session go to the widget of the frame the browser holds focused when it takes each key, and
// the browser learns of a new focus only when the renderer that took the press tells it, on that
// frame's own channel, after the press was answered (with the display source, once the browser
// had begun to pass it on). Round trips through each frame's session settle it: a renderer
// answers once the input queued before it is handled, and its answer comes on the channel that
// carried the focus change before it, so the browser has taken that change once every answer is
// back. A page without such frames has one widget and needs none of this. Host thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/devtools/connection.h"

namespace host {

class FocusSettle {
 public:
  using Session = std::shared_ptr<DevToolsSession>;
  // Where a round trip goes: a session, and the unique id of the world to evaluate in there
  // (the host's own in the main frame; none: the frame's main world).
  struct Target {
    Session session;
    std::optional<std::string> world;
  };
  // Longer than a busy renderer takes for a round trip. A session that misses one is not
  // waited for until it answers again, so a stuck frame delays the keys after one press only,
  // and by this much.
  static constexpr std::chrono::milliseconds kPatience{250};

  // After a press: `settled` runs once each target answered two round trips in a row, sent from
  // now, or missed or went. Once only; at once without targets to wait for.
  void afterPress(const std::vector<Target>& targets, std::function<void()> settled);

 private:
  // Sessions (by id) that missed their round trip and have not answered one since.
  std::shared_ptr<std::set<std::string>> missed_ = std::make_shared<std::set<std::string>>();
};

}  // namespace host
