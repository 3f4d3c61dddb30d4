#pragma once

// A child process for end-to-end tests: its own process group (so that stopping it stops what it
// started), killed if the test process dies, output to a log file.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct ChildOptions {
  std::vector<std::string> args;  // args[0] is the program; looked up in PATH without a '/'
  // Variables to set (a value) or remove (nullopt) in the child's copy of this environment.
  std::map<std::string, std::optional<std::string>> environment;
  std::string logFile;  // stdout and stderr; empty: /dev/null
  int keepFd = -1;      // passed on to the child as this same descriptor number
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // stop()
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // false with *error when it could not be started.
  bool start(const ChildOptions& options, std::string* error);
  bool isRunning();
  pid_t pid() const { return pid_; }

  // SIGTERM to the group, SIGKILL to the group after `grace`; reaps the child. The exit status
  // (as from waitpid) of the child, or nullopt if it had to be killed.
  std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
  // SIGTERM to the child alone (not its group), then waits for it to exit; nullopt on timeout.
  // For checking that the child cleans up after itself.
  std::optional<int> terminate(std::chrono::milliseconds timeout);
  // Waits for the child to exit by itself; nullopt on timeout.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a short command to completion; its stdout, or nullopt when it failed or timed out.
std::optional<std::string> runCommand(
    const std::vector<std::string>& args,
    const std::map<std::string, std::optional<std::string>>& environment = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Processes whose command line contains `text` (e.g. a profile directory), other than this one.
std::vector<pid_t> processesMentioning(const std::string& text);

}  // namespace e2e
