#pragma once

#include <functional>
#include <memory>

#include "base/task_runner.h"

namespace async {

// Runs `task` later on the UI thread's event loop (the thread of the QCoreApplication), after
// the current task, in posting order. Safe from any thread. Requires a QCoreApplication.
void post(std::function<void()> task);

// The UI thread as a task runner (for the messenger, and for delayed tasks on the UI thread).
std::shared_ptr<base::TaskRunner> uiTaskRunner();

}  // namespace async
