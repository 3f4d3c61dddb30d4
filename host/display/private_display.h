#pragma once

// A private X server for the browser to draw into: Debian's Xvfb on a display number claimed
// by its lock file as X servers claim theirs (display_lock.h), so that it never takes or removes
// another server's display, reachable only through its local socket (no TCP listener) and only
// with a fresh MIT-MAGIC-COOKIE-1 kept in an Xauthority file that only this user can read.
//
// The server never outlives the app. It is started through the browser's guardian
// (host/process/guardian.h): a small process that holds the read end of a lifeline
// pipe and terminates the server once the app's end closes, however the app ends (kill -9
// included). The server runs in its own process group with PR_SET_PDEATHSIG tied to the
// single-threaded guardian, so killing the guardian takes the server down too.
//
// The screen size is fixed at start: a surface that outgrows it needs a display started with
// the new size (RandR on the running server is the alternative to try when that is wired up).

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"

namespace host {

class DisplayLock;

struct PrivateDisplayOptions {
  int width = 1280;  // screen size in physical pixels, 24-bit colour
  int height = 800;
  // Debian's server (package xvfb); a name without a '/' is looked up in PATH, for tests.
  std::string executable = "/usr/bin/Xvfb";
  // Parent of the fresh 0700 folder that holds the Xauthority file; empty: $XDG_RUNTIME_DIR,
  // else $TMPDIR, else /tmp. Folders left there by an app that was killed are removed.
  std::string runtimeDir;
  // Appended to the server's arguments, e.g. {"-extension", "MIT-SHM"} to go without one.
  std::vector<std::string> extraArgs;
  // How long start() waits for the server to accept connections.
  int startupTimeoutMs = 10000;
  // The lowest display number tried; :0 is left to a desktop that may start later.
  int firstDisplayNumber = 1;
};

// What a client needs to connect: DISPLAY and XAUTHORITY for another process, the cookie for
// a connection made inside this one.
struct DisplayAccess {
  std::string name;           // ":N"
  std::string authorityFile;  // Xauthority file holding the cookie
  std::vector<std::uint8_t> cookie;
};

class PrivateDisplay {
 public:
  // Starts the server, or says why not: kSystem (not installed, cannot start), kClosed (exited
  // at once), kTimeout, kInvalidArgument (a screen of no size).
  static base::Result<std::unique_ptr<PrivateDisplay>> start(const PrivateDisplayOptions& options);
  // Removes the Xauthority file and folder and has the server terminated; the guardian's reaper
  // (host/process/guardian_reaper.h) waits for it to be gone, off the caller's thread.
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const DisplayAccess& access() const { return access_; }
  const std::string& name() const { return access_.name; }
  const std::string& authorityFile() const { return access_.authorityFile; }
  int number() const { return number_; }
  int width() const { return width_; }
  int height() const { return height_; }
  pid_t serverPid() const { return serverPid_; }
  bool isRunning() const;
  // Empty while running; afterwards how the server ended, with the last lines of its stderr.
  std::string exitDescription() const;

 private:
  PrivateDisplay() = default;
  // Starts Xvfb on lock_'s number and waits until it accepts connections; kClosed when it
  // ended first.
  base::Result<void> startServer(const std::string& executable,
                                 const PrivateDisplayOptions& options);
  // Waits for the server's end, for a start that failed and wants to say why.
  void stopServer();
  static int longestShutdownMs();
  bool readExitReport(long long deadlineMs) const;  // true once the server's end is known

  DisplayAccess access_;
  std::string folder_;
  int lockFd_ = -1;  // held while the folder is in use (see removeStaleFolders)
  // The display number's lock; shared with the reaper, which releases it once the server is gone.
  std::shared_ptr<DisplayLock> displayLock_;
  int number_ = -1;
  int width_ = 0;
  int height_ = 0;
  pid_t serverPid_ = -1;
  pid_t guardianPid_ = -1;
  int lifelineFd_ = -1;
  mutable std::mutex stateMutex_;
  mutable int statusFd_ = -1;
  mutable bool ended_ = false;
  mutable std::string exitDescription_;
};

}  // namespace host
