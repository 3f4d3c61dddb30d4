#pragma once

// Starts and owns the one Chromium process of the app: headless, driven only through
// --remote-debugging-pipe (fds 3 and 4), with a persistent profile of the app's own. When this
// object is destroyed, or the app dies in any way, no Chromium process is left behind.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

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
};

class BrowserProcess {
 public:
  // Starts the browser; nullptr with *error saying why (not installed, exited at once, ...).
  static std::unique_ptr<BrowserProcess> launch(const BrowserOptions& options,
                                                std::shared_ptr<messaging::TaskRunner> runner,
                                                std::string* error);
  ~BrowserProcess();  // closes the connection, ends the process group, reaps it

  std::shared_ptr<DevToolsConnection> connection() const { return connection_; }
  pid_t pid() const { return pid_; }
  bool isRunning() const;

 private:
  BrowserProcess() = default;
  pid_t pid_ = -1;
  std::shared_ptr<DevToolsConnection> connection_;
};

// The default profile directory (see BrowserOptions::profileDir).
std::string defaultProfileDir();

}  // namespace host
