#include "host/display/private_display.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/devtools/browser_command_line.h"
#include "host/display/display_lock.h"
#include "host/process/guardian.h"
#include "host/process/guardian_reaper.h"
#include "host/process/guardian_reports.h"

namespace host {

namespace {

constexpr std::size_t kCookieBytes = 16;
constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";
constexpr std::uint16_t kFamilyWild = 0xffff;

// The last non-empty line of the server's stderr: Xvfb states its fatal error there.
std::string lastLine(const std::string& text) {
  std::size_t end = text.find_last_not_of("\r\n ");
  if (end == std::string::npos) return {};
  const std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::string describeExit(int waitStatus, const std::string& stderrTail) {
  std::string text;
  if (WIFEXITED(waitStatus)) {
    text = "Xvfb exited with status " + std::to_string(WEXITSTATUS(waitStatus));
  } else if (WIFSIGNALED(waitStatus)) {
    text = "Xvfb was killed by signal " + std::to_string(WTERMSIG(waitStatus));
  } else {
    text = "Xvfb ended";
  }
  const std::string line = lastLine(stderrTail);
  return line.empty() ? text : text + ": " + line;
}

void putCounted(std::string& out, const void* bytes, std::size_t size) {
  out.push_back(static_cast<char>((size >> 8) & 0xff));
  out.push_back(static_cast<char>(size & 0xff));
  out.append(static_cast<const char*>(bytes), size);
}

// One Xauthority entry for any address. The server reads every entry's cookie regardless of
// address and number, so before the number is known `number` may be empty (matches any
// display); afterwards it binds the cookie to our display so that clients never offer it to
// another server.
std::string authorityEntry(const std::string& number, const std::vector<std::uint8_t>& cookie) {
  std::string entry;
  entry.push_back(static_cast<char>(kFamilyWild >> 8));
  entry.push_back(static_cast<char>(kFamilyWild & 0xff));
  putCounted(entry, "", 0);
  putCounted(entry, number.data(), number.size());
  putCounted(entry, kCookieName, sizeof kCookieName - 1);
  putCounted(entry, cookie.data(), cookie.size());
  return entry;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      *error = "cannot write " + temporary + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(temporary.c_str());
      return false;
    }
    written += static_cast<std::size_t>(put);
  }
  ::close(fd);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot rename " + temporary + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool randomBytes(std::vector<std::uint8_t>& bytes, std::string* error) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = std::string("getrandom: ") + std::strerror(errno);
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

constexpr char kFolderPrefix[] = "tavrin-display-";
const char* const kFolderFiles[] = {"Xauthority", "Xauthority.new", "lock", "lock.new"};

void removeFolder(const std::string& folder) {
  for (const char* file : kFolderFiles) ::unlink((folder + "/" + file).c_str());
  ::rmdir(folder.c_str());
}

// The app that made a folder holds an exclusive lock on its "lock" file for as long as it
// lives. Folders of apps that were killed (their server went with them) are removed here.
// A folder without a lock file yet is being set up and is left alone.
void removeStaleFolders(const std::string& parent) {
  DIR* dir = ::opendir(parent.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, kFolderPrefix, sizeof kFolderPrefix - 1) != 0) continue;
    const std::string folder = parent + "/" + entry->d_name;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    const int lock = ::open((folder + "/lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0) continue;
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) removeFolder(folder);
    ::close(lock);
  }
  ::closedir(dir);
}

// Creates and locks the folder's lock file under another name first, so that nobody can
// find it unlocked.
int lockFolder(const std::string& folder, std::string* error) {
  const std::string temporary = folder + "/lock.new";
  const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::rename(temporary.c_str(), (folder + "/lock").c_str()) != 0) {
    *error = "cannot lock " + folder + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

std::string runtimeParent(const PrivateDisplayOptions& options) {
  if (!options.runtimeDir.empty()) return options.runtimeDir;
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    struct stat info {};
    if (value && *value == '/' && ::stat(value, &info) == 0 && S_ISDIR(info.st_mode)) return value;
  }
  return "/tmp";
}

// Reads the display number Xvfb writes to its -displayfd once it accepts connections; -1 if
// the server ended or the deadline passed first.
int readDisplayNumber(int fd, int statusFd, long long deadlineMs) {
  std::string digits;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {statusFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, remainingMs(deadlineMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    if (!(fds[0].revents & (POLLIN | POLLHUP))) return -1;  // only the status pipe spoke
    char byte;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    if (byte == '\n') break;
    if (byte < '0' || byte > '9' || digits.size() > 6) return -1;
    digits.push_back(byte);
  }
  return digits.empty() ? -1 : std::stoi(digits);
}

}  // namespace

base::Result<std::unique_ptr<PrivateDisplay>> PrivateDisplay::start(
    const PrivateDisplayOptions& options) {
  std::string problem;
  auto fail = [](std::string message, base::ErrorCode code = base::ErrorCode::kSystem) {
    return base::Error{code, std::move(message)};
  };
  if (options.width <= 0 || options.height <= 0) {
    return fail("the screen size must be positive", base::ErrorCode::kInvalidArgument);
  }
  const char* pathVariable = std::getenv("PATH");
  const base::Result<std::string> executable =
      findExecutable(options.executable, pathVariable ? pathVariable : "/usr/bin:/bin");
  if (!executable) return executable.error();

  std::unique_ptr<PrivateDisplay> display(new PrivateDisplay);
  display->width_ = options.width;
  display->height_ = options.height;
  const std::string parent = runtimeParent(options);
  removeStaleFolders(parent);
  std::string folder = parent + "/" + kFolderPrefix + "XXXXXX";
  if (!::mkdtemp(folder.data())) {  // mode 0700
    return fail("cannot create a folder under " + parent + ": " + std::strerror(errno));
  }
  display->folder_ = folder;
  display->lockFd_ = lockFolder(folder, &problem);
  if (display->lockFd_ < 0) return fail(problem);
  DisplayAccess& access = display->access_;
  access.authorityFile = folder + "/Xauthority";
  access.cookie.resize(kCookieBytes);
  if (!randomBytes(access.cookie, &problem) ||
      !writeFileAtomically(access.authorityFile, authorityEntry("", access.cookie), &problem)) {
    return fail(problem);
  }

  // A number taken by a server that keeps no lock file between our look and our server's start
  // makes ours fail at once; the next number is tried then.
  int firstNumber = options.firstDisplayNumber;
  for (int attempt = 0;; ++attempt) {
    base::Result<DisplayLock> lock = DisplayLock::claim(firstNumber, ::getpid());
    if (!lock) return lock.error();
    display->displayLock_ = std::make_shared<DisplayLock>(std::move(*lock));
    const int claimed = display->displayLock_->number();
    const base::Result<void> started = display->startServer(*executable, options);
    if (started) break;
    if (started.error().code != base::ErrorCode::kClosed || attempt == 2 ||
        !DisplayLock::socketAnswers(claimed)) {
      return started.error();
    }
    display->displayLock_.reset();
    firstNumber = claimed + 1;
  }
  const int number = display->displayLock_->number();
  display->number_ = number;
  access.name = ":" + std::to_string(number);
  if (!writeFileAtomically(access.authorityFile,
                           authorityEntry(std::to_string(number), access.cookie), &problem)) {
    return fail(problem);
  }
  return display;
}

base::Result<void> PrivateDisplay::startServer(const std::string& executable,
                                               const PrivateDisplayOptions& options) {
  auto fail = [](std::string message, base::ErrorCode code = base::ErrorCode::kSystem) {
    return base::Error{code, std::move(message)};
  };
  // The number is ours by its lock; Xvfb still writes it to its fd 4 (the guardian's pipe back
  // to us) once it accepts connections, which is how we know it is ready. -displayfd makes
  // Xvfb keep no lock file of its own: ours is the one.
  const std::string screen =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  std::vector<std::string> args{":" + std::to_string(displayLock_->number())};
  args.insert(args.end(), {"-displayfd", "4"});
  args.insert(args.end(), {"-nolisten", "tcp"});
  args.insert(args.end(), {"-auth", access_.authorityFile});
  args.insert(args.end(), {"-screen", "0", screen});
  args.push_back("-noreset");   // keep the screen as it is when the last client leaves
  args.push_back("-nocursor");  // the UI draws the cursor; a drawn one would only add damage
  // Without GLX the server never loads Mesa and LLVM (about 30 MiB): the browser composites
  // in software here.
  args.insert(args.end(), {"-extension", "GLX"});
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  const base::Result<GuardedProcess> started = startGuardedProcess(executable, args, 0);
  if (!started) return fail("cannot start Xvfb: " + started.error().message);
  const GuardedProcess& guarded = *started;
  guardianPid_ = guarded.guardianPid;
  lifelineFd_ = guarded.lifelineFd;
  {
    std::lock_guard lock(stateMutex_);
    statusFd_ = guarded.statusFd;
    ended_ = false;
    exitDescription_.clear();
  }
  ::close(guarded.toChildFd);  // the server reads nothing from us
  const long long deadline = nowMs() + std::max(options.startupTimeoutMs, 1);

  GuardianRecord record{};
  std::string tail;
  const ReadResult report = readGuardianRecord(guarded.statusFd, deadline, &record, &tail);
  if (report != ReadResult::kDone || record.kind != GuardianReport::kStarted) {
    ::close(guarded.fromChildFd);
    stopServer();
    if (report == ReadResult::kDone && record.kind == GuardianReport::kSpawnFailed) {
      return fail("cannot start Xvfb: " + std::string(std::strerror(record.value)));
    }
    if (report == ReadResult::kTimedOut) {
      return fail("timed out waiting for Xvfb", base::ErrorCode::kTimeout);
    }
    return fail("cannot start Xvfb");
  }
  serverPid_ = record.value;
  // The lock is live for as long as the server: stale once it is gone, however the app ended.
  displayLock_->setOwner(serverPid_);

  const int number = readDisplayNumber(guarded.fromChildFd, guarded.statusFd, deadline);
  ::close(guarded.fromChildFd);
  if (number != displayLock_->number()) {
    const bool timedOut = nowMs() >= deadline;
    stopServer();
    const std::string ending = exitDescription();
    if (timedOut) {
      return fail("timed out waiting for Xvfb to accept connections", base::ErrorCode::kTimeout);
    }
    if (number >= 0) return fail("Xvfb took display :" + std::to_string(number) + ", not ours");
    return fail(ending.empty() ? "Xvfb did not report its display number" : ending,
                base::ErrorCode::kClosed);
  }
  return {};
}

PrivateDisplay::~PrivateDisplay() {
  if (lifelineFd_ >= 0) ::close(lifelineFd_);
  if (guardianPid_ >= 0) {
    // The guardian terminates the server at once; the reaper waits for that off this thread,
    // and only then gives the number back.
    std::lock_guard lock(stateMutex_);
    GuardianEnding ending;
    ending.guardianPid = guardianPid_;
    ending.childPid = serverPid_;
    ending.statusFd = statusFd_;
    ending.deadlineMs = nowMs() + longestShutdownMs();
    if (displayLock_) ending.onReaped = [displayLock = displayLock_] { displayLock->release(); };
    reapInBackground(std::move(ending));
  }
  // The server read the cookie at start: its file can go while the server ends.
  if (!folder_.empty()) removeFolder(folder_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

int PrivateDisplay::longestShutdownMs() { return kShutdownTermMs + kSweepMs + 1000; }

void PrivateDisplay::stopServer() {
  if (lifelineFd_ >= 0) {
    ::close(lifelineFd_);
    lifelineFd_ = -1;
  }
  if (guardianPid_ >= 0) {
    if (!readExitReport(nowMs() + longestShutdownMs())) {
      // The guardian is stuck or gone: do its job as well as we can from here.
      ::kill(guardianPid_, SIGKILL);
      if (serverPid_ > 0) ::kill(-serverPid_, SIGKILL);
    }
    while (::waitpid(guardianPid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    guardianPid_ = -1;
    serverPid_ = -1;
    std::lock_guard lock(stateMutex_);
    if (statusFd_ >= 0) ::close(statusFd_);
    statusFd_ = -1;
    ended_ = true;
  }
  if (displayLock_) displayLock_->release();
}

bool PrivateDisplay::readExitReport(long long deadlineMs) const {
  std::lock_guard lock(stateMutex_);
  while (!ended_ && statusFd_ >= 0) {
    GuardianRecord record{};
    std::string tail;
    const ReadResult result = readGuardianRecord(statusFd_, deadlineMs, &record, &tail);
    if (result == ReadResult::kTimedOut) return false;
    if (result != ReadResult::kDone) {
      ended_ = true;
      if (exitDescription_.empty()) exitDescription_ = "Xvfb ended without a report";
      break;
    }
    if (record.kind == GuardianReport::kExited) {
      ended_ = true;
      exitDescription_ = describeExit(record.value, tail);
    } else if (record.kind == GuardianReport::kSpawnFailed) {
      ended_ = true;
      exitDescription_ = "cannot start Xvfb: " + std::string(std::strerror(record.value));
    }
  }
  return ended_;
}

bool PrivateDisplay::isRunning() const {
  {
    std::lock_guard lock(stateMutex_);
    if (ended_ || statusFd_ < 0) return false;
    pollfd readable{statusFd_, POLLIN, 0};
    if (::poll(&readable, 1, 0) <= 0) return true;
  }
  return !readExitReport(nowMs() + 200);
}

std::string PrivateDisplay::exitDescription() const {
  std::lock_guard lock(stateMutex_);
  return exitDescription_;
}

}  // namespace host
