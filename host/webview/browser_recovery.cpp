#include "host/webview/browser_recovery.h"

#include <algorithm>

namespace host {

bool FailureCounter::record(Clock::time_point now) {
  while (!failures_.empty() && now - failures_.front() >= kWindow) failures_.pop_front();
  failures_.push_back(now);
  return failures_.size() >= kLimit;
}

PeriodicTimer::PeriodicTimer(std::chrono::milliseconds interval, std::function<void()> onTick)
    : interval_(std::max(interval, std::chrono::milliseconds(1))),
      onTick_(std::move(onTick)),
      thread_([this] { run(); }) {}

PeriodicTimer::~PeriodicTimer() { stop(); }

void PeriodicTimer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PeriodicTimer::run() {
  std::unique_lock lock(mutex_);
  auto next = std::chrono::steady_clock::now() + interval_;
  while (!wake_.wait_until(lock, next, [this] { return stopping_; })) {
    lock.unlock();
    onTick_();
    lock.lock();
    next = std::chrono::steady_clock::now() + interval_;
  }
}

}  // namespace host
