#pragma once

// Starts and owns the one Chromium process of the app: headless, driven only through
// --remote-debugging-pipe (fds 3 and 4), with a persistent profile of the app's own. When this
// object is destroyed, or the app dies in any way, no Chromium process is left behind.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "host/devtools/connection.h"

namespace host {

struct BrowserOptions {
  std::string executable = "chromium";  // looked up in PATH unless it contains a '/'
  // Profile directory; empty: $XDG_DATA_HOME (or ~/.local/share)/tavrin-portal/browser-profile.
  // Created with mode 0700.
  std::string profileDir;
  bool headless = true;
  // base64 SHA-256 public-key hashes accepted besides the system roots (build-time setting).
  std::vector<std::string> trustedSpki;
  std::vector<std::string> extraArgs;
  // "NAME=value" entries set for the browser only (DISPLAY and XAUTHORITY of a private display).
  std::vector<std::string> environment;
  // How long launch() waits for the browser to answer its first command.
  int startupTimeoutMs = 15000;
  // At shutdown, how long the browser may take to exit by itself (it flushes the profile)
  // before its processes are terminated.
  int shutdownGraceMs = 5000;
};

class BrowserProcess {
 public:
  // Starts the browser, or says why not: kSystem (not installed, cannot start), kClosed
  // (exited during startup), kTimeout (no answer within startupTimeoutMs).
  static base::Result<std::unique_ptr<BrowserProcess>> launch(
      const BrowserOptions& options, std::shared_ptr<base::TaskRunner> runner);
  // Closes the connection (the browser exits when its pipe closes), waits for the browser and
  // every process it started to be gone, terminating them if they linger, and reaps them.
  // Chromium takes one to two seconds; at most shutdownGraceMs + 5 s.
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  std::shared_ptr<DevToolsConnection> connection() const { return connection_; }
  pid_t pid() const { return pid_; }
  bool isRunning() const;
  // Kills the browser's process group at once (SIGKILL), for a browser that stopped answering:
  // it would not exit by itself when its pipe closes. The guardian then sweeps up the rest.
  void kill();
  // The reply to Browser.getVersion received at launch (product, userAgent, ...).
  const Json& version() const { return version_; }
  // Empty while running; afterwards how it ended, e.g. "chromium was killed by signal 9",
  // followed by the last lines of its stderr.
  std::string exitDescription() const;

 private:
  BrowserProcess() = default;
  void shutDown();
  bool readExitReport(long long deadlineMs) const;  // true once the browser's end is known

  pid_t pid_ = -1;
  std::shared_ptr<DevToolsConnection> connection_;
  pid_t guardianPid_ = -1;  // the process that owns the browser's tree (host/process/guardian.h)
  int lifelineFd_ = -1;
  int statusFd_ = -1;
  int shutdownGraceMs_ = 0;
  std::string name_;  // the executable's base name, for messages
  Json version_;
  mutable std::mutex stateMutex_;
  mutable bool ended_ = false;
  mutable std::string exitDescription_;
};

// The default profile directory (see BrowserOptions::profileDir).
std::string defaultProfileDir();

}  // namespace host
