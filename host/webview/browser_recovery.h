#pragma once

// Part of the host's crash recovery (webview_host.cpp): the count of recent browser failures
// that stops a restart loop.

#include <chrono>
#include <cstddef>
#include <deque>

namespace host {

// Failures within a sliding window. The host gives up on the browser at the limit-th failure.
class FailureCounter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kLimit = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // Records one failure at `now`; true when it reaches the limit within the window.
  bool record(Clock::time_point now = Clock::now());
  void reset() { failures_.clear(); }

 private:
  std::deque<Clock::time_point> failures_;
};

}  // namespace host
