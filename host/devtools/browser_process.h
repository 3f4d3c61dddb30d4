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
  // Debian's browser binary itself, not its /usr/bin/chromium wrapper: the wrapper is a shell
  // script that runs whatever files /etc/chromium.d holds and adds switches of its own (loading
  // every extension in /usr/share/chromium/extensions, allowing remote extensions). A name
  // without a '/' is looked up in PATH, for tests that run another program.
  std::string executable = "/usr/lib/chromium/chromium";
  // Profile directory; empty: $XDG_DATA_HOME (or ~/.local/share)/tavrin-portal/browser-profile.
  // Created with mode 0700.
  std::string profileDir;
  bool headless = true;
  // base64 SHA-256 public-key hashes accepted besides the system roots (build-time setting).
  std::vector<std::string> trustedSpki;
  std::vector<std::string> extraArgs;
  // "NAME=value" entries set for the browser only (DISPLAY and XAUTHORITY of a private display),
  // on top of the app's environment as host/process/child_environment.h filters it.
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
  // Closes the connection (the browser exits when its pipe closes) and returns at once; the
  // guardian's reaper (host/process/guardian_reaper.h) waits for the browser and every process
  // it started to be gone, terminating them if they linger: Chromium takes one to two seconds,
  // at most shutdownGraceMs + 6 s. The next launch on the same profile and the app's exit wait
  // for that.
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
  void shutDown();  // waits for the end, for a launch that failed and wants to say why
  int longestShutdownMs() const;
  bool readExitReport(long long deadlineMs) const;  // true once the browser's end is known

  pid_t pid_ = -1;
  std::shared_ptr<DevToolsConnection> connection_;
  pid_t guardianPid_ = -1;  // the process that owns the browser's tree (host/process/guardian.h)
  int lifelineFd_ = -1;
  int statusFd_ = -1;
  int shutdownGraceMs_ = 0;
  std::string name_;  // the executable's base name, for messages
  std::string profileDir_;
  Json version_;
  mutable std::mutex stateMutex_;
  mutable bool ended_ = false;
  mutable std::string exitDescription_;
};

// Blocks until every browser dropped on `profileDir` (on any profile when empty) is gone.
void waitForDroppedBrowsers(const std::string& profileDir = {});

// The default profile directory (see BrowserOptions::profileDir).
std::string defaultProfileDir();

}  // namespace host
