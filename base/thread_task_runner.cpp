#include "base/thread_task_runner.h"

namespace base {

ThreadTaskRunner::ThreadTaskRunner()
    : queue_(std::make_shared<Queue>()), thread_([queue = queue_] { run(*queue); }) {}

ThreadTaskRunner::~ThreadTaskRunner() {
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

void ThreadTaskRunner::post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->stopping) return;
    queue_->tasks.push_back(std::move(task));
  }
  queue_->wake.notify_one();
}

void ThreadTaskRunner::postDelayed(std::chrono::milliseconds delay, std::function<void()> task) {
  const Clock::time_point due = Clock::now() + delay;
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->stopping) return;
    queue_->delayed.push({due, queue_->nextSequence++, std::move(task)});
  }
  queue_->wake.notify_one();
}

void ThreadTaskRunner::run(Queue& queue) {
  std::unique_lock lock(queue.mutex);
  for (;;) {
    // Delayed tasks join the queue once due, behind what was posted before.
    while (!queue.delayed.empty() && queue.delayed.top().due <= Clock::now()) {
      // The heap gives access to its top as const only; the task is moved out before the pop.
      queue.tasks.push_back(std::move(const_cast<DelayedTask&>(queue.delayed.top()).task));
      queue.delayed.pop();
    }
    if (queue.tasks.empty()) {
      if (queue.stopping) return;
      if (queue.delayed.empty()) {
        queue.wake.wait(lock);
      } else {
        // A copy: the wait lets go of the lock, and a post meanwhile may move the heap's storage.
        const Clock::time_point due = queue.delayed.top().due;
        queue.wake.wait_until(lock, due);
      }
      continue;
    }
    auto task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release what the task holds before taking the lock again
    lock.lock();
  }
}

}  // namespace base
