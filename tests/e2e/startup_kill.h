#pragma once

// Killing the app during its start-up and timing what it leaves behind: shared by the end-to-end
// test (a table of moments) and the bench (random moments). A run's processes are found by its
// folder, which every one of them names in its environment (HOME, XDG_*) or command line, so
// that runs side by side, and other programs of the same name, are told apart.

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "x_display.h"

namespace e2e {

struct RunProcess {
  pid_t pid = -1;
  std::string name;  // the kernel's name for it: chromium, Xvfb, portal (also the guardians)
};

// The live processes (zombies excluded) whose environment or command line contains `marker`.
std::vector<RunProcess> processesOfRun(const std::string& marker);
// "chromium x4, portal x2, Xvfb"
std::string describe(const std::vector<RunProcess>& processes);

struct StartupKill {
  std::string binary;  // the app
  int signal = SIGKILL;
  std::string frameSource;  // PORTAL_FRAME_SOURCE; empty: the app's default
  // Asked every few milliseconds once the app has started, with the run's processes and the
  // milliseconds since the start: true kills the app.
  std::function<bool(const std::vector<RunProcess>&, double elapsedMs)> moment;
  double momentTimeoutMs = 15000;
  double waitMs = 5000;  // how long to wait for the run's processes to be gone
};

struct StartupKillResult {
  bool reached = false;  // the moment came before its timeout (the app was killed then anyway)
  double killedAtMs = 0;
  std::vector<RunProcess> atKill;  // the run's processes when the app was killed
  double leftoverMs = 0;           // from the kill until none was left (waitMs if some stayed)
  std::vector<RunProcess> left;    // what was still there after waitMs; killed afterwards
  std::string error;               // the app could not be started
};

// Runs the app once on `display`, its folders in a fresh folder under `workDir` (removed
// afterwards), kills it (the app's process alone) at the moment and times its leftovers.
StartupKillResult killDuringStartup(const VirtualDisplay& display, const std::string& workDir,
                                    const StartupKill& kill);

}  // namespace e2e
