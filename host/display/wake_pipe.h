#pragma once

// The threads that serve a private display's X connection sleep until the server sends
// something or another thread wakes them (a new setting, or time to stop).

#include <X11/Xlib.h>

#include <chrono>
#include <optional>

#include "base/result.h"

namespace host::xdisplay {

class WakePipe {
 public:
  WakePipe() = default;
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  base::Result<void> open();
  // Any thread.
  void wake();
  // Sleeps until `display` has data to read or wake() was called (its wakes are used up), or
  // at most `timeout` when one is given; false when waiting failed. Flushes what was queued
  // for the server first.
  bool waitForServerOrWake(Display* display,
                           std::optional<std::chrono::milliseconds> timeout = std::nullopt);

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace host::xdisplay
