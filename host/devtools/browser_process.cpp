/*
 * Launches a browser under a guardian process, checks that it answers, and later ends it and tells
 * how it ended. launch() prepares the profile, starts the guardian, reads its started record from
 * the status pipe, asks for the version over the two command pipes and hands those to a
 * DevToolsConnection. The status pipe then carries the browser's fate: readExitReport() turns its
 * records into ended_ and exitDescription_, which stateMutex_ guards. A failed handshake goes
 * through the blocking shutDown(), while the destructor leaves the waiting to a background reaper.
 */
#include "host/devtools/browser_process.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/devtools/browser_command_line.h"
#include "host/devtools/desktop_launchers.h"
#include "host/devtools/json_depth.h"
#include "host/devtools/profile_directory.h"
#include "host/devtools/profile_preferences.h"
#include "host/process/child_environment.h"
#include "host/process/guardian.h"
#include "host/process/guardian_reaper.h"
#include "host/process/guardian_reports.h"

namespace host {

namespace {

constexpr int kHandshakeId = 0;  // the connection's own ids start at 1
constexpr std::size_t kMaxHandshakeReply = 1 << 20;
constexpr std::size_t kTailLines = 6;
constexpr std::size_t kTailChars = 1500;

// The last few non-empty lines of the browser's stderr, for error messages.
std::string lastLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  std::string joined;
  // With 9 lines collected this starts at index 3 and joins the last 6; with 6 or fewer it starts
  // at 0.
  for (std::size_t i = lines.size() > kTailLines ? lines.size() - kTailLines : 0; i < lines.size();
       ++i) {
    if (!joined.empty()) joined += '\n';
    joined += lines[i];
  }
  if (joined.size() > kTailChars) joined = "..." + joined.substr(joined.size() - kTailChars);
  return joined;
}

// The ": " between the ending and the stderr lines matters: after a timeout launch() splits there
// to quote the lines alone.
std::string describeExit(const std::string& name, int waitStatus, const std::string& stderrTail) {
  std::string text;
  if (WIFEXITED(waitStatus)) {
    text = name + " exited with status " + std::to_string(WEXITSTATUS(waitStatus));
  } else if (WIFSIGNALED(waitStatus)) {
    text = name + " was killed by signal " + std::to_string(WTERMSIG(waitStatus));
  } else {
    text = name + " ended";
  }
  const std::string lines = lastLines(stderrTail);
  return lines.empty() ? text : text + ": " + lines;
}

// write() may take fewer bytes than offered, so the loop goes on from where it stopped. On false,
// errno still holds the reason, which askVersion() reads.
bool writeAll(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    written += static_cast<std::size_t>(put);
  }
  return true;
}

// What askVersion() came to. Only kAnswered fills in the version, and only kFailed fills in the
// failure text.
enum class Handshake { kAnswered, kBrowserEnded, kTimedOut, kFailed };

// Browser.getVersion straight on the pipe, before any runner is involved: launch() may be called
// on the very runner the connection will deliver to. Reads byte by byte so that nothing past the
// reply is consumed; the connection takes over the pipe from there.
Handshake askVersion(int toBrowser, int fromBrowser, int statusFd, long long deadlineMs,
                     Json* version, std::string* failure) {
  // The browser is ours alone; a SIGPIPE here would mean it already died, which the status
  // pipe reports anyway.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  // Blocks it for this thread only. A SIGPIPE from write() goes to the writing thread, so it stays
  // pending here instead of ending the app.
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const std::string request = std::string("{\"id\":") + std::to_string(kHandshakeId) +
                              ",\"method\":\"Browser.getVersion\"}";
  const bool sent = writeAll(toBrowser, request + '\0');
  // Saved now, because sigtimedwait() below sets errno when no signal is pending.
  const int writeError = errno;
  // Drop a SIGPIPE we may have caused before unblocking, so it is not delivered afterwards.
  timespec zero{};
  while (sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // EPIPE is not reported here: the loop below then meets the browser's end and returns
  // kBrowserEnded.
  if (!sent && writeError != EPIPE) {
    *failure = std::string("cannot write to the browser: ") + std::strerror(writeError);
    return Handshake::kFailed;
  }

  std::string reply;
  for (;;) {
    pollfd fds[2] = {{fromBrowser, POLLIN, 0}, {statusFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, remainingMs(deadlineMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      *failure = std::string("poll failed: ") + std::strerror(errno);
      return Handshake::kFailed;
    }
    if (ready == 0) return Handshake::kTimedOut;
    // Checked before the reply: launch() has already read the started record, so activity here is
    // taken as the browser's end, even if reply bytes are waiting.
    if (fds[1].revents) return Handshake::kBrowserEnded;
    char byte;
    const ssize_t got = ::read(fromBrowser, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Handshake::kBrowserEnded;
    if (byte != '\0') {
      if (reply.size() >= kMaxHandshakeReply) {
        *failure = "the browser's first reply is too large";
        return Handshake::kFailed;
      }
      reply.push_back(byte);
      continue;
    }
    if (!jsonDepthWithin(reply, kMaxJsonDepth)) {
      reply.clear();
      continue;
    }
    // Parsing without exceptions yields a non-object for bad JSON, and a message without an id
    // counts as -1, so both are skipped and reading goes on.
    Json message = Json::parse(reply, nullptr, false);
    reply.clear();
    if (!message.is_object() || message.value("id", -1) != kHandshakeId) continue;
    if (auto result = message.find("result"); result != message.end() && result->is_object()) {
      *version = *result;
      return Handshake::kAnswered;
    }
    *failure = "Browser.getVersion failed: " + message.dump();
    return Handshake::kFailed;
  }
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

base::Result<std::unique_ptr<BrowserProcess>> BrowserProcess::launch(
    const BrowserOptions& options, std::shared_ptr<base::TaskRunner> runner) {
  auto fail = [](base::ErrorCode code, std::string message) {
    return base::Error{code, std::move(message)};
  };
  const char* pathVariable = std::getenv("PATH");
  const base::Result<std::string> executable =
      findExecutable(options.executable, pathVariable ? pathVariable : "/usr/bin:/bin");
  if (!executable) return executable.error();
  const std::string profileDir =
      options.profileDir.empty() ? defaultProfileDir() : options.profileDir;
  if (const base::Status made = ensurePrivateDirectory(profileDir); !made) return made.error();
  // A browser dropped a moment ago may still hold the profile while it flushes it.
  waitUntilReaped(profileDir);
  if (const base::Status preset = presetProfilePreferences(profileDir, fixedProfilePreferences());
      !preset) {
    std::fprintf(stderr, "portal: browser preferences left as they were: %s\n",
                 preset.error().message.c_str());
  }

  // Without the stand-ins the browser would hand mail and other programs' links to the desktop
  // past the app's questions: no browser then.
  const base::Result<std::string> launchers = prepareRefusingLaunchers(profileDir);
  if (!launchers) return launchers.error();
  std::vector<std::string> environment = options.environment;
  // The fixed search path every child gets, behind the stand-ins.
  environment.push_back(
      "PATH=" +
      pathStartingWith(*launchers, kChildSearchPath.substr(std::string_view("PATH=").size())));

  const base::Result<GuardedProcess> started =
      startGuardedProcess(*executable, browserArguments(options, profileDir, ::geteuid() == 0),
                          options.shutdownGraceMs, environment);
  if (!started) {
    return fail(base::ErrorCode::kSystem,
                "cannot start " + options.executable + ": " + started.error().message);
  }
  const GuardedProcess& guarded = *started;

  // From here the object owns the guardian, the lifeline and the status pipe, so an early return
  // below leaves their cleanup to its destructor.
  std::unique_ptr<BrowserProcess> process(new BrowserProcess);
  process->guardianPid_ = guarded.guardianPid;
  process->lifelineFd_ = guarded.lifelineFd;
  process->statusFd_ = guarded.statusFd;
  process->shutdownGraceMs_ = std::max(options.shutdownGraceMs, 0);
  process->name_ = baseName(options.executable);
  process->profileDir_ = profileDir;
  // These two ends are not the object's: until the connection takes them over, each failing return
  // has to call closePipes().
  int toBrowser = guarded.toChildFd;
  int fromBrowser = guarded.fromChildFd;
  auto closePipes = [&] {
    ::close(toBrowser);
    ::close(fromBrowser);
  };
  // One deadline covers both the started record and the version answer: if the first takes 4 s of
  // 15, 11 s remain for the second.
  const long long deadline = nowMs() + std::max(options.startupTimeoutMs, 1);

  GuardianRecord record{};
  std::string tail;
  const ReadResult report = readGuardianRecord(guarded.statusFd, deadline, &record, &tail);
  if (report != ReadResult::kDone || record.kind != GuardianReport::kStarted) {
    closePipes();
    // The destructor reaps the guardian.
    if (report == ReadResult::kTimedOut) {
      return fail(base::ErrorCode::kTimeout, "timed out waiting for " + process->name_);
    }
    std::string message = "cannot start " + process->name_;
    // What a record's value means follows from its kind: an errno here, the pid for kStarted, a
    // wait status for kExited.
    if (report == ReadResult::kDone && record.kind == GuardianReport::kSpawnFailed) {
      message += ": " + std::string(std::strerror(record.value));
    }
    return fail(base::ErrorCode::kSystem, message);
  }
  process->pid_ = record.value;

  Json version;
  std::string problem;
  const Handshake answer =
      askVersion(toBrowser, fromBrowser, guarded.statusFd, deadline, &version, &problem);
  if (answer != Handshake::kAnswered) {
    closePipes();
    // Blocks until the end is known, so that the exit report with its stderr lines can be quoted.
    // The pipes are closed first because the browser exits when they close.
    process->shutDown();
    const std::string ending = process->exitDescription();
    switch (answer) {
      case Handshake::kBrowserEnded:
        return fail(base::ErrorCode::kClosed,
                    ending.empty() ? process->name_ + " exited during startup" : ending);
      case Handshake::kTimedOut: {
        std::string message = "timed out waiting for " + process->name_;
        // "chromium exited with status 0: no display" becomes "timed out waiting for chromium (no
        // display)"; without stderr lines nothing is added.
        const std::size_t colon = ending.find(": ");
        if (colon != std::string::npos) message += " (" + ending.substr(colon + 2) + ")";
        return fail(base::ErrorCode::kTimeout, message);
      }
      default:
        return fail(base::ErrorCode::kSystem, problem);
    }
  }
  process->version_ = std::move(version);
  process->connection_ =
      std::make_shared<DevToolsConnection>(toBrowser, fromBrowser, std::move(runner));
  return process;
}

BrowserProcess::~BrowserProcess() {
  if (connection_) connection_->close("browser shut down");
  if (lifelineFd_ >= 0) ::close(lifelineFd_);
  // After shutDown() the guardian is already reaped and its pid cleared. Otherwise the status pipe
  // goes to the reaper along with the pids, so it is not closed here.
  if (guardianPid_ < 0) return;
  // The browser takes a second or two to flush its profile and exit; the host thread does not
  // wait for that.
  std::lock_guard lock(stateMutex_);
  reapInBackground({guardianPid_, pid_, statusFd_, nowMs() + longestShutdownMs(), profileDir_, {}});
}

// The blocking and the background shutdown share this limit; the last 1000 ms are slack on top of
// the separate phases.
int BrowserProcess::longestShutdownMs() const {
  return shutdownGraceMs_ + kShutdownTermMs + kSweepMs + 1000;
}

void BrowserProcess::shutDown() {
  if (connection_) connection_->close("browser shut down");
  if (lifelineFd_ >= 0) {
    ::close(lifelineFd_);
    lifelineFd_ = -1;
  }
  if (guardianPid_ < 0) return;
  // readExitReport() takes stateMutex_ itself and the mutex is not recursive, so this method locks
  // it only afterwards.
  const bool ended = readExitReport(nowMs() + longestShutdownMs());
  if (!ended) {
    // The guardian is stuck or gone: do its job as well as we can from here.
    ::kill(guardianPid_, SIGKILL);
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
  }
  while (::waitpid(guardianPid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  guardianPid_ = -1;
  std::lock_guard lock(stateMutex_);
  if (statusFd_ >= 0) ::close(statusFd_);
  // With the pipe gone and ended_ set, later calls to isRunning() and readExitReport() answer
  // without touching the closed descriptor.
  statusFd_ = -1;
  ended_ = true;
}

void waitForDroppedBrowsers(const std::string& profileDir) { waitUntilReaped(profileDir); }

// Records of other kinds are passed over until one tells the end. The mutex stays held during the
// wait, so isRunning() and exitDescription() on another thread wait too.
bool BrowserProcess::readExitReport(long long deadlineMs) const {
  std::lock_guard lock(stateMutex_);
  while (!ended_ && statusFd_ >= 0) {
    GuardianRecord record{};
    std::string tail;
    const ReadResult result = readGuardianRecord(statusFd_, deadlineMs, &record, &tail);
    // Nothing is recorded on a timeout, so a later call can try again.
    if (result == ReadResult::kTimedOut) return false;
    if (result != ReadResult::kDone) {
      // The guardian ended without a report (it was killed): nothing is left to wait for.
      ended_ = true;
      if (exitDescription_.empty()) exitDescription_ = name_ + " ended without a report";
      break;
    }
    if (record.kind == GuardianReport::kExited) {
      ended_ = true;
      exitDescription_ = describeExit(name_, record.value, tail);
    } else if (record.kind == GuardianReport::kSpawnFailed) {
      ended_ = true;
      exitDescription_ = "cannot start " + name_ + ": " + std::strerror(record.value);
    }
  }
  return ended_;
}

bool BrowserProcess::isRunning() const {
  {
    std::lock_guard lock(stateMutex_);
    if (ended_ || statusFd_ < 0) return false;
    pollfd readable{statusFd_, POLLIN, 0};
    // Silence on the status pipe means the browser still runs. Otherwise the lock is released,
    // since readExitReport() takes it again, and the report gets 200 ms to arrive in full; if it
    // does not, the browser still counts as running.
    if (::poll(&readable, 1, 0) <= 0) return true;
  }
  return !readExitReport(nowMs() + 200);
}

// A negative pid signals the whole process group, the second call the browser itself. The end is
// not recorded here but learnt from the guardian's report.
void BrowserProcess::kill() {
  // Once the guardian has reported the exit, the pid may already belong to someone else.
  if (pid_ <= 0 || !isRunning()) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

// Returns what readExitReport() has recorded without looking at the pipe, so the text appears only
// once a call such as isRunning() has picked up the report.
std::string BrowserProcess::exitDescription() const {
  std::lock_guard lock(stateMutex_);
  return exitDescription_;
}

}  // namespace host
