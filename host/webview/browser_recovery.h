#pragma once

// Pieces of the host's crash recovery (webview_host.cpp): the count of recent browser failures
// that stops a restart loop, and the timer thread behind the heartbeat and the cookie refresh.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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

// Calls onTick on its own thread every interval until stopped. The first tick comes one interval
// after construction.
class PeriodicTimer {
 public:
  PeriodicTimer(std::chrono::milliseconds interval, std::function<void()> onTick);
  ~PeriodicTimer();  // stop()
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Joins the thread; no tick runs after it returns. Not from within onTick.
  void stop();

 private:
  void run();

  const std::chrono::milliseconds interval_;
  const std::function<void()> onTick_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace host
