#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "messaging/messenger.h"

namespace messaging {

// A task runner with a thread of its own. The destructor runs what was posted before it, then
// joins; tasks posted after that are dropped. The runner may be released from one of its own
// tasks: the thread then finishes the queue on its own and exits.
class ThreadTaskRunner : public TaskRunner {
 public:
  ThreadTaskRunner()
      : queue_(std::make_shared<Queue>()), thread_([queue = queue_] { run(*queue); }) {}

  ~ThreadTaskRunner() override {
    {
      std::lock_guard lock(queue_->mutex);
      queue_->stopping = true;
    }
    queue_->wake.notify_one();
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // the thread holds the queue and ends after this task
    } else {
      thread_.join();
    }
  }

  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(queue_->mutex);
      if (queue_->stopping) return;
      queue_->tasks.push_back(std::move(task));
    }
    queue_->wake.notify_one();
  }

  bool isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
  };

  static void run(Queue& queue) {
    std::unique_lock lock(queue.mutex);
    for (;;) {
      queue.wake.wait(lock, [&] { return queue.stopping || !queue.tasks.empty(); });
      if (queue.tasks.empty()) return;
      auto task = std::move(queue.tasks.front());
      queue.tasks.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // release what the task holds before taking the lock again
      lock.lock();
    }
  }

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace messaging
