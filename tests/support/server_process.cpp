#include "tests/support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#ifndef PORTAL_SOURCE_DIR
#error "PORTAL_SOURCE_DIR must name the source checkout"
#endif

namespace testing_support {
namespace {

// A loaded two-core CI machine can take seconds to start an interpreter and make a key.
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kStopGrace = std::chrono::seconds(5);

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

struct Child {
  pid_t pid = -1;
  int stdinWrite = -1;
  int stdoutRead = -1;
};

// Starts argv[0] with stdin and stdout on pipes, stderr shared with the test. The child gets
// SIGTERM when the calling thread dies and inherits no other descriptor of the test process
// (a stray copy of a browser's pipe would keep that pipe from ever reporting EOF).
bool spawn(const std::vector<std::string>& args, Child* child, std::string* error) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    *error = errnoText("pipe");
    return false;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    *error = errnoText("pipe");
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = errnoText("fork");
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec: the test process may have threads.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // the parent died before prctl took effect
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Lift both ends above 2 first: a pipe may itself have landed on fd 0 or 1.
    const int childIn = ::fcntl(in[0], F_DUPFD, 10);
    const int childOut = ::fcntl(out[1], F_DUPFD, 10);
    if (childIn < 0 || childOut < 0 || ::dup2(childIn, 0) < 0 || ::dup2(childOut, 1) < 0) {
      ::_exit(127);
    }
    ::close_range(3, ~0U, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  child->pid = pid;
  child->stdinWrite = in[1];
  child->stdoutRead = out[0];
  return true;
}

// Reads until a newline (returned without it), EOF or the deadline; false unless a full line.
bool readLine(int fd, std::chrono::steady_clock::time_point deadline, std::string* line) {
  std::string buffer;
  for (;;) {
    const auto newline = buffer.find('\n');
    if (newline != std::string::npos) {
      *line = buffer.substr(0, newline);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[512];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  *line = buffer;
  return false;
}

std::string readAll(int fd) {
  std::string text;
  char chunk[512];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(chunk, static_cast<size_t>(n));
  }
}

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended (status " + std::to_string(status) + ")";
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Waits up to `grace` for the child, then kills it; always reaps it.
void reap(pid_t pid, std::chrono::steady_clock::duration grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  waitFor(pid);
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

bool runProcess(const std::vector<std::string>& args, std::string* output, std::string* error) {
  Child child;
  if (!spawn(args, &child, error)) return false;
  closeFd(child.stdinWrite);
  *output = readAll(child.stdoutRead);
  closeFd(child.stdoutRead);
  const int status = waitFor(child.pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = args[0] + " " + describeStatus(status);
    return false;
  }
  return true;
}

bool demoCertificate(const std::string& dir, std::string* spki, std::string* error) {
  // The script is idempotent but takes a moment: run it once per folder and test process.
  static std::mutex mutex;
  static std::map<std::string, std::string> known;
  std::lock_guard lock(mutex);
  if (auto it = known.find(dir); it != known.end()) {
    *spki = it->second;
    return true;
  }
  const std::string script = std::string(PORTAL_SOURCE_DIR) + "/scripts/demo-cert.sh";
  std::string output;
  if (!runProcess({"/bin/bash", script, dir}, &output, error)) {
    *error = "scripts/demo-cert.sh " + dir + ": " + *error;
    return false;
  }
  *spki = trimmed(output);
  if (spki->empty()) {
    *error = "scripts/demo-cert.sh printed no key hash";
    return false;
  }
  known.emplace(dir, *spki);
  return true;
}

ServerProcess::~ServerProcess() { stop(); }

std::string ServerProcess::origin() const { return "https://localhost:" + std::to_string(port_); }

std::string ServerProcess::url(std::string_view path) const {
  std::string result = origin();
  if (path.empty() || path.front() != '/') result += '/';
  result += path;
  return result;
}

bool ServerProcess::start(const std::vector<std::string>& args, std::string_view what,
                          std::string* error) {
  Child child;
  if (!spawn(args, &child, error)) return false;
  pid_ = child.pid;
  stdinFd_ = child.stdinWrite;
  stdoutFd_ = child.stdoutRead;

  std::string line;
  const bool gotLine = readLine(stdoutFd_, std::chrono::steady_clock::now() + kStartTimeout, &line);
  constexpr std::string_view kPrefix = "listening https://";
  const auto colon = line.rfind(':');
  int port = 0;
  if (gotLine && line.starts_with(kPrefix) && colon != std::string::npos) {
    try {
      port = std::stoi(line.substr(colon + 1));
    } catch (const std::exception&) {
      port = 0;
    }
  }
  if (port <= 0 || port > 65535) {
    int status = 0;
    const bool exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
    if (exited) pid_ = -1;
    *error =
        std::string(what) + " did not report its port (" +
        (exited ? describeStatus(status) : std::string("still running, output '") + line + "'") +
        ")";
    stop();
    return false;
  }
  port_ = port;
  return true;
}

void ServerProcess::stop() {
  closeFd(stdinFd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    reap(pid_, kStopGrace);
    pid_ = -1;
  }
  closeFd(stdoutFd_);
  port_ = 0;
}

}  // namespace testing_support
