/*
 * Runs a program in a process group of its own and follows it until it is reaped. start() forks
 * and learns through a pipe whether exec worked; after that isRunning() polls waitpid and stores
 * the exit status, which the waiting and stopping methods read. runCommand() puts these together
 * for one short command and collects its output through a temporary file.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

// Inherited entries named in `changes` are dropped first, so no name appears twice. With HOME set
// to /x and DISPLAY set to nullopt, both inherited entries go and only HOME=/x is added.
std::vector<std::string> mergedEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    if (!changes.contains(name)) out.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

// The pointers borrow from `strings`, which must stay alive and unchanged until exec; exec needs
// the closing null.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::start(const ChildOptions& options, std::string* error) {
  // Built before the fork, because allocating memory is not async-signal-safe in the child.
  std::vector<std::string> args = options.args;
  std::vector<std::string> env = mergedEnvironment(options.environment);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  const std::string log = options.logFile.empty() ? "/dev/null" : options.logFile;
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (logFd < 0) {
    *error = "cannot open " + log + ": " + std::strerror(errno);
    return false;
  }
  int ready[2];
  // Close-on-exec lets a successful exec close the write end by itself, which the parent reads as
  // end of file.
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ::close(logFd);
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come, so the child leaves
    // by itself.
    if (::getppid() != parent) ::_exit(127);
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(logFd, 1);
    ::dup2(logFd, 2);
    if (options.keepFd >= 0) ::fcntl(options.keepFd, F_SETFD, 0);
    if (args[0].find('/') == std::string::npos) {
      ::execvpe(argv[0], argv.data(), envp.data());
    } else {
      ::execve(argv[0], argv.data(), envp.data());
    }
    const int code = errno;
    [[maybe_unused]] auto n = ::write(ready[1], &code, sizeof code);
    ::_exit(127);
  }
  ::close(logFd);
  ::close(ready[1]);
  if (pid < 0) {
    ::close(ready[0]);
    *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  int code = 0;
  // Blocks until exec succeeds (0 bytes) or fails (the child's errno, sizeof code bytes).
  const auto n = ::read(ready[0], &code, sizeof code);
  ::close(ready[0]);
  // Set before the check below, since waitForExit() needs it to reap a child whose exec failed.
  pid_ = pid;
  if (n == sizeof code) {
    *error = "cannot run " + args[0] + ": " + std::strerror(code);
    waitForExit(std::chrono::seconds(5));
    return false;
  }
  return true;
}

bool ChildProcess::isRunning() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  // A child can be reaped only once, so its status is kept and later calls return before asking
  // waitpid again.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (isRunning()) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

std::optional<int> ChildProcess::terminate(std::chrono::milliseconds timeout) {
  if (isRunning()) ::kill(pid_, SIGTERM);
  return waitForExit(timeout);
}

std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return status_;
  // A negative pid signals the whole group.
  if (isRunning()) ::kill(-pid_, SIGTERM);
  std::optional<int> status = waitForExit(grace);
  // The local `status` stays empty after the kill, which tells the caller that force was needed.
  if (!status) {
    ::kill(-pid_, SIGKILL);
    waitForExit(std::chrono::seconds(10));
  }
  // Whatever the child left in its group goes too.
  ::kill(-pid_, SIGKILL);
  // Makes a later stop(), such as the destructor's, send no more signals.
  pid_ = -1;
  return status;
}

std::optional<std::string> runCommand(
    const std::vector<std::string>& args,
    const std::map<std::string, std::optional<std::string>>& environment,
    std::chrono::milliseconds timeout) {
  char path[] = "/tmp/e2e-command-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  ChildProcess child;
  std::string error;
  std::optional<std::string> output;
  // stderr goes to the same file, so it is part of the output too.
  if (child.start({args, environment, path, -1}, &error)) {
    const auto status = child.waitForExit(timeout);
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
      std::ifstream in(path);
      output = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  // Ends a command that timed out; does nothing if start() never forked.
  child.stop(std::chrono::milliseconds(100));
  ::unlink(path);
  return output;
}

std::vector<pid_t> processesMentioning(const std::string& text) {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (const dirent* entry = ::readdir(proc)) {
    // Names that aren't numbers, such as "self", give 0 and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == ::getpid()) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/cmdline");
    // Arguments are separated by NUL bytes, so `text` can't match across two of them with a space.
    const std::string cmdline(std::istreambuf_iterator<char>(in), {});
    if (cmdline.find(text) != std::string::npos) out.push_back(pid);
  }
  ::closedir(proc);
  return out;
}

}  // namespace e2e
