#pragma once

// The guardian: a small process forked from the app that starts one child process (the browser,
// or Xvfb for the private display) and owns its whole process tree. It exists because nothing
// inside the app can clean up after a SIGKILL of the app, and because a child's helpers do not
// all stay where a signal to one process or one group reaches them (the browser's crash handler
// double-forks and calls setsid, for one).
//
//  - The app holds the write end of a "lifeline" pipe; the guardian holds the read end. The
//    kernel closes it however the app ends, so end of file on it means: bring the child down.
//    (PR_SET_PDEATHSIG on the guardian would fire when the app's forking *thread* ends, which is
//    why the guardian watches a pipe instead.)
//  - The child runs in its own process group with PR_SET_PDEATHSIG(SIGKILL) tied to the
//    guardian, which is single-threaded, so that if the guardian itself is killed the child
//    goes too.
//  - The guardian is a child subreaper: every orphaned descendant of the child is re-parented
//    to it. After the child exits it kills the child's group and then every process it still
//    has until it has none, so no descendant can survive it.
//  - Shutdown on end of the lifeline: the child normally exits by itself (the browser does once
//    its DevTools pipe closes, which takes Chromium one to two seconds); after a grace period
//    its group gets SIGTERM, kShutdownTermMs later SIGKILL. When the lifeline ended because the
//    app itself is gone (the guardian has been re-parented), there is no grace: SIGTERM at
//    once, kOrphanKillMs later SIGKILL, so that nothing outlives a killed app by much more.
//
// The guardian reports over a status pipe: Started(child pid) or SpawnFailed(errno), then
// Exited(wait status) followed by the tail of the child's stderr, which only it reads.
// Everything the guardian does after fork() is async-signal-safe: the app is multithreaded.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace host {

inline constexpr int kShutdownTermMs = 2000;
inline constexpr int kOrphanKillMs = 1000;
// How often a guardian whose lifeline ended checks whether the app has gone.
inline constexpr int kOrphanCheckMs = 25;
// The longest the guardian spends killing stragglers after the child itself has exited.
inline constexpr int kSweepMs = 3000;
inline constexpr std::size_t kStderrTailBytes = 8192;

enum class GuardianReport : std::uint32_t { kStarted = 1, kSpawnFailed = 2, kExited = 3 };

struct GuardianRecord {
  GuardianReport kind;
  std::int32_t value;       // kStarted: child pid; kSpawnFailed: errno; kExited: wait status
  std::uint32_t tailBytes;  // stderr bytes that follow (kExited only)
};

struct GuardedProcess {
  pid_t guardianPid = -1;
  int lifelineFd = -1;   // close to ask for shutdown
  int statusFd = -1;     // GuardianRecords, then end of file when the guardian exits
  int toChildFd = -1;    // the child reads this pipe on its fd 3 (the browser's DevTools pipe)
  int fromChildFd = -1;  // the child writes this pipe on its fd 4
};

// Forks the guardian, which starts `executable` with `args` (argv[0] excluded) and, once the
// lifeline ends, waits shutdownGraceMs for the child to exit by itself. A kSystem error when
// the guardian could not be created; the child's own start is reported on statusFd. The child's
// environment is the app's, filtered (child_environment.h), with `environment` ("NAME=value")
// set on top, replacing variables of the same names.
base::Result<GuardedProcess> startGuardedProcess(const std::string& executable,
                                                 const std::vector<std::string>& args,
                                                 int shutdownGraceMs,
                                                 const std::vector<std::string>& environment = {});

}  // namespace host
