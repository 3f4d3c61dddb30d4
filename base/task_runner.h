#pragma once

#include <chrono>
#include <functional>

namespace base {

// Runs tasks one at a time on one thread, in the order they were posted; a delayed task runs
// once its delay has passed, after the tasks already due. Both calls are safe from any thread.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void post(std::function<void()> task) = 0;
  virtual void postDelayed(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

}  // namespace base
