#include "host/process/guardian.h"

#include "host/process/child_environment.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

extern char** environ;

namespace host {

namespace {

// Everything below up to startGuardedProcess runs in a child forked from a multithreaded
// process: only async-signal-safe calls, no allocation, no locks, no exceptions.

struct GuardianSetup {
  const char* executable;
  char* const* argv;
  char* const* envp;
  int lifelineFd;
  int statusFd;
  int browserInFd;   // becomes the browser's fd 3
  int browserOutFd;  // becomes the browser's fd 4
  int devNullFd;
  int shutdownGraceMs;
  pid_t appPid;  // the guardian's parent; once it has another, the app is gone
};

volatile sig_atomic_t childWakeFd = -1;

void onChildSignal(int) {
  const int savedErrno = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(childWakeFd, &byte, 1);
  errno = savedErrno;
}

long long nowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void writeAll(int fd, const void* data, std::size_t size) {
  const char* cursor = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, cursor, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return;
    }
    cursor += put;
    size -= static_cast<std::size_t>(put);
  }
}

void report(int fd, GuardianReport kind, std::int32_t value, const char* tail = nullptr,
            std::uint32_t tailBytes = 0) {
  const GuardianRecord record{kind, value, tailBytes};
  writeAll(fd, &record, sizeof record);
  if (tailBytes > 0) writeAll(fd, tail, tailBytes);
}

void setDisposition(int signal, void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// Handlers the app installed make no sense here, and ignored signals would survive exec.
void resetSignals() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) setDisposition(signal, SIG_DFL);
  }
}

void closeRange(unsigned first, unsigned last) {
  if (first > last) return;
  if (::close_range(first, last, 0) == 0) return;
  // Kernels before 5.9: one by one, up to the descriptor limit.
  rlimit limit{};
  unsigned end = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    end = static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1u << 20));
  }
  for (unsigned fd = first; fd <= last && fd < end; ++fd) ::close(static_cast<int>(fd));
}

// Closes every descriptor from 3 up except those in keep.
void closeAllExcept(int* keep, int count) {
  std::sort(keep, keep + count);
  unsigned next = 3;
  for (int i = 0; i < count; ++i) {
    if (keep[i] < static_cast<int>(next)) continue;
    closeRange(next, static_cast<unsigned>(keep[i]) - 1);
    next = static_cast<unsigned>(keep[i]) + 1;
  }
  closeRange(next, UINT_MAX);
}

// Parses a decimal pid; -1 if `text` is not one.
pid_t parsePid(const char* text) {
  if (*text == '\0') return -1;
  long value = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9' || value > INT_MAX / 10) return -1;
    value = value * 10 + (*text - '0');
  }
  return static_cast<pid_t>(value);
}

pid_t parentOf(pid_t pid) {
  char path[48] = "/proc/";
  char digits[16];
  int length = 0;
  for (pid_t rest = pid; rest > 0; rest /= 10)
    digits[length++] = static_cast<char>('0' + rest % 10);
  int at = 6;
  while (length > 0) path[at++] = digits[--length];
  std::memcpy(path + at, "/stat", 6);

  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char stat[512];
  const ssize_t got = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (got <= 0) return -1;
  stat[got] = '\0';
  // "pid (comm) state ppid ...": comm may hold anything, so start after its last ')'.
  const char* cursor = nullptr;
  for (ssize_t i = got - 1; i >= 0; --i) {
    if (stat[i] == ')') {
      cursor = stat + i + 1;
      break;
    }
  }
  if (!cursor) return -1;
  while (*cursor == ' ') ++cursor;
  while (*cursor && *cursor != ' ') ++cursor;  // state
  while (*cursor == ' ') ++cursor;
  long parent = 0;
  for (; *cursor >= '0' && *cursor <= '9'; ++cursor) parent = parent * 10 + (*cursor - '0');
  return static_cast<pid_t>(parent);
}

void killChildrenOf(pid_t parent) {
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(dirent64) char entries[8192];
  for (;;) {
    const ssize_t got = ::getdents64(dir, entries, sizeof entries);
    if (got <= 0) break;
    for (ssize_t offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
      offset += entry->d_reclen;
      const pid_t pid = parsePid(entry->d_name);
      if (pid > 0 && parentOf(pid) == parent) ::kill(pid, SIGKILL);
    }
  }
  ::close(dir);
}

class TailRing {
 public:
  void append(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      bytes_[(start_ + size_) % kStderrTailBytes] = data[i];
      if (size_ < kStderrTailBytes) {
        ++size_;
      } else {
        start_ = (start_ + 1) % kStderrTailBytes;
      }
    }
  }
  std::size_t copyOut(char* out) const {
    for (std::size_t i = 0; i < size_; ++i) out[i] = bytes_[(start_ + i) % kStderrTailBytes];
    return size_;
  }

 private:
  char bytes_[kStderrTailBytes];
  std::size_t start_ = 0;
  std::size_t size_ = 0;
};

// False at end of file or on an error other than "nothing more right now".
bool drainInto(int fd, TailRing& ring) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      ring.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

void drainWakePipe(int fd) {
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

[[noreturn]] void execBrowser(const GuardianSetup& setup, pid_t guardian, int stderrFd,
                              int execErrorFd) {
  resetSignals();
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The guardian may have died between fork and prctl; then nobody would ever kill us.
  if (::getppid() != guardian) ::_exit(127);

  // Lift every source above the target numbers first so no dup2 overwrites a later source.
  const int sources[] = {setup.devNullFd, stderrFd, setup.browserInFd, setup.browserOutFd,
                         execErrorFd};
  int lifted[5];
  for (int i = 0; i < 5; ++i) {
    lifted[i] = ::fcntl(sources[i], F_DUPFD_CLOEXEC, 10);
    if (lifted[i] < 0) {
      const int error = errno;
      writeAll(execErrorFd, &error, sizeof error);
      ::_exit(127);
    }
  }
  const bool mapped = ::dup2(lifted[0], 0) == 0 && ::dup2(lifted[1], 1) == 1 &&
                      ::dup2(lifted[1], 2) == 2 && ::dup2(lifted[2], 3) == 3 &&
                      ::dup2(lifted[3], 4) == 4 && ::dup3(lifted[4], 5, O_CLOEXEC) == 5;
  if (!mapped) {
    const int error = errno;
    writeAll(lifted[4], &error, sizeof error);
    ::_exit(127);
  }
  closeRange(6, UINT_MAX);
  ::execve(setup.executable, setup.argv, setup.envp);
  const int error = errno;
  writeAll(5, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] void runGuardian(const GuardianSetup& setup) {
  resetSignals();
  // Terminal and group signals aimed at the app must not take the guardian down before it
  // has cleaned up; its lifetime is bounded by the lifeline instead.
  for (int signal : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE}) setDisposition(signal, SIG_IGN);
  ::setpgid(0, 0);
  const int status = setup.statusFd;
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    report(status, GuardianReport::kSpawnFailed, errno);
    ::_exit(1);
  }
  // Hold nothing of the app's: not its terminal, not the pipes it waits on.
  ::dup2(setup.devNullFd, 0);
  ::dup2(setup.devNullFd, 1);
  ::dup2(setup.devNullFd, 2);
  int keep[] = {setup.lifelineFd, status, setup.browserInFd, setup.browserOutFd, setup.devNullFd};
  closeAllExcept(keep, 5);

  int wakePipe[2];
  int stderrPipe[2];
  int execErrorPipe[2];
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(stderrPipe, O_CLOEXEC) != 0 ||
      ::pipe2(execErrorPipe, O_CLOEXEC) != 0) {
    report(status, GuardianReport::kSpawnFailed, errno);
    ::_exit(1);
  }
  childWakeFd = wakePipe[1];
  setDisposition(SIGCHLD, onChildSignal, SA_RESTART | SA_NOCLDSTOP);

  const pid_t guardian = ::getpid();
  const pid_t browser = ::fork();
  if (browser == 0) execBrowser(setup, guardian, stderrPipe[1], execErrorPipe[1]);
  if (browser < 0) {
    report(status, GuardianReport::kSpawnFailed, errno);
    ::_exit(1);
  }
  ::setpgid(browser, browser);  // also done by the child; whichever runs first wins the race
  for (int fd :
       {stderrPipe[1], execErrorPipe[1], setup.browserInFd, setup.browserOutFd, setup.devNullFd}) {
    ::close(fd);
  }

  int execError = 0;
  ssize_t got;
  do {
    got = ::read(execErrorPipe[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  ::close(execErrorPipe[0]);
  if (got == static_cast<ssize_t>(sizeof execError)) {
    while (::waitpid(browser, nullptr, 0) < 0 && errno == EINTR) {
    }
    report(status, GuardianReport::kSpawnFailed, execError);
    ::_exit(1);
  }
  report(status, GuardianReport::kStarted, browser);

  const int stderrFd = stderrPipe[0];
  ::fcntl(stderrFd, F_SETFL, O_NONBLOCK);
  TailRing tail;
  bool stderrOpen = true;
  bool shuttingDown = false;
  long long shutdownStart = 0;
  int signalsSent = 0;  // 1: SIGTERM, 2: SIGKILL
  int browserStatus = 0;
  bool browserDone = false;
  // Once the app is gone nobody waits for the child's orderly exit, and the child may not even
  // be listening yet (Chromium killed in its first moments ignores its pipe's end and SIGTERM):
  // SIGTERM at once, SIGKILL kOrphanKillMs later.
  bool orphaned = false;
  long long orphanedAt = 0;

  while (!browserDone) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {wakePipe[0], POLLIN, 0};
    const nfds_t lifelineAt = shuttingDown ? 99 : count;
    if (!shuttingDown) fds[count++] = {setup.lifelineFd, POLLIN, 0};
    const nfds_t stderrAt = stderrOpen ? count : 99;
    if (stderrOpen) fds[count++] = {stderrFd, POLLIN, 0};

    int timeout = -1;
    if (shuttingDown && signalsSent < 2) {
      const long long due = orphaned ? orphanedAt + (signalsSent == 1 ? kOrphanKillMs : 0)
                                     : shutdownStart + setup.shutdownGraceMs +
                                           (signalsSent == 1 ? kShutdownTermMs : 0);
      timeout = static_cast<int>(std::max(0LL, due - nowMs()));
      // The app's end closes the lifeline a moment before the guardian is re-parented.
      if (!orphaned) timeout = std::min(timeout, kOrphanCheckMs);
    }
    if (::poll(fds, count, timeout) < 0 && errno != EINTR) ::_exit(2);

    if (lifelineAt != 99 && fds[lifelineAt].revents) {
      char byte;
      const ssize_t read = ::read(setup.lifelineFd, &byte, 1);
      if (read == 0 || (read < 0 && errno != EINTR && errno != EAGAIN)) {
        shuttingDown = true;
        shutdownStart = nowMs();
        ::close(setup.lifelineFd);
      }
    }
    if (stderrAt != 99 && fds[stderrAt].revents && !drainInto(stderrFd, tail)) {
      stderrOpen = false;
    }
    drainWakePipe(wakePipe[0]);
    for (;;) {
      int waitStatus = 0;
      const pid_t ended = ::waitpid(-1, &waitStatus, WNOHANG);
      if (ended <= 0) break;
      if (ended == browser) {
        browserStatus = waitStatus;
        browserDone = true;
      }
    }
    if (shuttingDown && !browserDone) {
      const long long now = nowMs();
      if (!orphaned && ::getppid() != setup.appPid) {
        orphaned = true;
        orphanedAt = now;
      }
      const long long termAt = orphaned ? orphanedAt : shutdownStart + setup.shutdownGraceMs;
      const long long killAt = orphaned ? orphanedAt + kOrphanKillMs : termAt + kShutdownTermMs;
      if (signalsSent == 0 && now >= termAt) {
        ::kill(-browser, SIGTERM);
        signalsSent = 1;
      }
      if (signalsSent == 1 && now >= killAt) {
        ::kill(-browser, SIGKILL);
        signalsSent = 2;
      }
    }
  }

  // The browser is gone; so must be everything it started, wherever it has moved.
  ::kill(-browser, SIGKILL);
  const long long sweepDeadline = nowMs() + kSweepMs;
  for (;;) {
    pid_t ended;
    while ((ended = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
    }
    if (ended < 0 && errno == ECHILD) break;
    if (nowMs() > sweepDeadline) break;
    killChildrenOf(guardian);
    pollfd wake{wakePipe[0], POLLIN, 0};
    ::poll(&wake, 1, 20);
    drainWakePipe(wakePipe[0]);
  }
  if (stderrOpen) drainInto(stderrFd, tail);

  static char tailBytes[kStderrTailBytes];
  const std::size_t tailSize = tail.copyOut(tailBytes);
  report(status, GuardianReport::kExited, browserStatus, tailBytes,
         static_cast<std::uint32_t>(tailSize));
  ::_exit(0);
}

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

base::Result<GuardedProcess> startGuardedProcess(const std::string& executable,
                                                 const std::vector<std::string>& args,
                                                 int shutdownGraceMs,
                                                 const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Built before fork(): the child may not allocate.
  const std::vector<std::string> childVariables = childEnvironment(environ, environment);
  std::vector<char*> envp;
  for (const auto& variable : childVariables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  int toBrowser[2] = {-1, -1};
  int fromBrowser[2] = {-1, -1};
  int lifeline[2] = {-1, -1};
  int status[2] = {-1, -1};
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  auto closeAll = [&] {
    for (int* fd : {&toBrowser[0], &toBrowser[1], &fromBrowser[0], &fromBrowser[1], &lifeline[0],
                    &lifeline[1], &status[0], &status[1], &devNull}) {
      closeIfOpen(*fd);
    }
  };
  if (devNull < 0 || ::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0 ||
      ::pipe2(lifeline, O_CLOEXEC) != 0 || ::pipe2(status, O_CLOEXEC) != 0) {
    base::Error error{base::ErrorCode::kSystem,
                      std::string("cannot create pipes: ") + std::strerror(errno)};
    closeAll();
    return error;
  }
  // Screencast frames are hundreds of KB each; a larger pipe means fewer wake-ups per frame.
  ::fcntl(fromBrowser[0], F_SETPIPE_SZ, 1 << 20);

  const GuardianSetup setup{executable.c_str(), argv.data(), envp.data(),
                            lifeline[0],        status[1],   toBrowser[0],
                            fromBrowser[1],     devNull,     std::max(shutdownGraceMs, 0),
                            ::getpid()};
  const pid_t guardian = ::fork();
  if (guardian == 0) runGuardian(setup);
  const int forkError = errno;
  closeIfOpen(toBrowser[0]);
  closeIfOpen(fromBrowser[1]);
  closeIfOpen(lifeline[0]);
  closeIfOpen(status[1]);
  closeIfOpen(devNull);
  if (guardian < 0) {
    closeAll();
    return base::Error{base::ErrorCode::kSystem,
                       std::string("cannot fork: ") + std::strerror(forkError)};
  }
  GuardedProcess result;
  result.guardianPid = guardian;
  result.lifelineFd = lifeline[1];
  result.statusFd = status[0];
  result.toChildFd = toBrowser[1];
  result.fromChildFd = fromBrowser[0];
  return result;
}

}  // namespace host
