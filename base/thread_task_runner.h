#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "base/task_runner.h"

namespace base {

// A task runner with a thread of its own, which also serves the delayed tasks: it sleeps until
// the next one is due. The destructor runs what was posted before it and is due, then joins;
// delayed tasks not due yet and tasks posted after that are dropped. The runner may be released
// from one of its own tasks: the thread then finishes the queue on its own and exits.
class ThreadTaskRunner : public TaskRunner {
 public:
  ThreadTaskRunner();
  ~ThreadTaskRunner() override;

  void post(std::function<void()> task) override;
  void postDelayed(std::chrono::milliseconds delay, std::function<void()> task) override;

  bool isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct DelayedTask {
    Clock::time_point due;
    std::uint64_t sequence;  // equal due times keep their posting order
    std::function<void()> task;
  };
  struct LaterFirst {
    bool operator()(const DelayedTask& a, const DelayedTask& b) const {
      return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
  };
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::priority_queue<DelayedTask, std::vector<DelayedTask>, LaterFirst> delayed;
    std::uint64_t nextSequence = 0;
    bool stopping = false;
  };

  static void run(Queue& queue);

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace base
