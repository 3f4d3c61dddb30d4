#pragma once

// Waits for guardians whose child is on its way down, on a thread of its own, so that whoever
// drops a process (the host thread, dropping a browser) returns at once. Each guardian gets the
// time it is allowed (its child's grace period, SIGTERM, SIGKILL, the sweep); past that the
// reaper kills it and the child's group itself. The app's exit waits for every guardian handed
// over here, so that nothing started by the app outlives it.

#include <sys/types.h>

#include <functional>
#include <string>

namespace host {

struct GuardianEnding {
  pid_t guardianPid = -1;
  pid_t childPid = -1;       // the child's process group, killed if the guardian overstays
  int statusFd = -1;         // the guardian's status pipe; the reaper closes it
  long long deadlineMs = 0;  // on nowMs()'s clock
  std::string tag;           // what waitUntilReaped() asks about, e.g. the browser's profile
  // Run on the reaper's thread once the guardian, and so its child, is gone (the private
  // display gives its display number back there).
  std::function<void()> onReaped;
};

// The guardian's lifeline must already be closed.
void reapInBackground(GuardianEnding ending);
// Blocks until every guardian handed over with this tag (every one when `tag` is empty) has
// been reaped. Bounded by their deadlines.
void waitUntilReaped(const std::string& tag = {});

}  // namespace host
