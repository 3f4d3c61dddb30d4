#pragma once

// Test helpers: a log that callbacks on another thread append to, and a runner whose tasks a
// test runs by hand, so that it decides when queued callbacks execute.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/task_runner.h"

namespace host::testing {

class Recorder {
 public:
  void add(std::string entry) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(std::move(entry));
    }
    changed_.notify_all();
  }
  // Waits until at least `count` entries are there; returns them all.
  std::vector<std::string> waitFor(std::size_t count,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
    return entries_;
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// Time stands still: posted tasks run with runAll(); delayed ones (the calls' deadlines) never
// come due, but are kept until the runner goes.
class ManualRunner : public base::TaskRunner {
 public:
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }
  void postDelayed(std::chrono::milliseconds, std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    delayed_.push_back(std::move(task));
  }
  bool waitForTasks(std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return tasks_.size() >= count; });
  }
  std::size_t runAll() {
    std::size_t ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return ran;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      ++ran;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::function<void()>> delayed_;
};

}  // namespace host::testing
