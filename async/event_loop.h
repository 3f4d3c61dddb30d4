#pragma once

#include <functional>
#include <memory>

#include "messaging/messenger.h"

namespace async {

// Runs `task` later on the UI thread's event loop (the thread of the QCoreApplication), after
// the current task, in posting order. Safe from any thread. Requires a QCoreApplication.
void post(std::function<void()> task);

// The UI thread as a task runner for the messenger.
std::shared_ptr<messaging::TaskRunner> uiTaskRunner();

}  // namespace async
