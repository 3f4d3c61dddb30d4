#pragma once

// Whether the page's renderer still answers. The browser itself may be fine (its own heartbeat
// is the host's) while the page's renderer is stuck in a script loop or stopped; nothing in the
// protocol says so, so the view asks the renderer a trivial question through the page's session
// now and then, with a deadline. One question at a time: a renderer that does not answer gets
// no pile of them.

#include <chrono>
#include <cstdint>
#include <functional>

#include "host/webview/view_context.h"

namespace host {

class PageHeartbeat {
 public:
  struct Links {
    std::function<void()> answered;  // the renderer answered (an error reply is an answer too)
    std::function<void()> silent;    // no answer within the deadline
  };
  PageHeartbeat(ViewContext& view, Links links);

  // Asks the page's renderer unless a question is out already.
  void beat(std::chrono::milliseconds deadline);
  // A new page or renderer: the question out is of no account.
  void reset();

 private:
  ViewContext& view_;
  Links links_;
  bool out_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace host
