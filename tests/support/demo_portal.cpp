#include "tests/support/demo_portal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#ifndef PORTAL_SOURCE_DIR
#error "PORTAL_SOURCE_DIR must name the source checkout"
#endif
#ifndef PORTAL_DEMO_CERT_DIR
#error "PORTAL_DEMO_CERT_DIR must name the shared demo certificate folder"
#endif
#ifndef PORTAL_PYTHON3
#define PORTAL_PYTHON3 "/usr/bin/python3"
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

// Runs scripts/demo-cert.sh, which creates the certificate once and prints its key hash.
bool ensureCertificate(const std::string& dir, std::string* spki, std::string* error) {
  Child child;
  if (!spawn({"/bin/bash", DemoPortal::sourceDir() + "/scripts/demo-cert.sh", dir}, &child,
             error)) {
    return false;
  }
  closeFd(child.stdinWrite);
  const std::string output = readAll(child.stdoutRead);
  closeFd(child.stdoutRead);
  const int status = waitFor(child.pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "scripts/demo-cert.sh " + dir + " " + describeStatus(status);
    return false;
  }
  *spki = trimmed(output);
  if (spki->empty()) {
    *error = "scripts/demo-cert.sh printed no key hash";
    return false;
  }
  return true;
}

// The script is idempotent but takes a moment: run it once per folder and test process.
bool certificateFor(const std::string& dir, std::string* spki, std::string* error) {
  static std::mutex mutex;
  static std::map<std::string, std::string> known;
  std::lock_guard lock(mutex);
  if (auto it = known.find(dir); it != known.end()) {
    *spki = it->second;
    return true;
  }
  if (!ensureCertificate(dir, spki, error)) return false;
  known.emplace(dir, *spki);
  return true;
}

}  // namespace

DemoPortal::DemoPortal(DemoPortalOptions options)
    : options_(std::move(options)),
      certDir_(options_.certDir.empty() ? defaultCertDir() : options_.certDir) {}

DemoPortal::~DemoPortal() { stop(); }

std::string DemoPortal::sourceDir() { return PORTAL_SOURCE_DIR; }

std::string DemoPortal::defaultCertDir() { return PORTAL_DEMO_CERT_DIR; }

std::string DemoPortal::origin() const { return "https://localhost:" + std::to_string(port_); }

std::string DemoPortal::url(std::string_view path) const {
  std::string result = origin();
  if (path.empty() || path.front() != '/') result += '/';
  result += path;
  return result;
}

std::string DemoPortal::certFile() const { return certDir_ + "/cert.pem"; }

bool DemoPortal::start(std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (isRunning()) return true;
  if (!certificateFor(certDir_, &spki_, error)) return false;

  std::vector<std::string> args = {PORTAL_PYTHON3,
                                   sourceDir() + "/tests/fixtures/demo_portal/server.py",
                                   "--port",
                                   std::to_string(options_.port),
                                   "--cert",
                                   certDir_ + "/cert.pem",
                                   "--key",
                                   certDir_ + "/key.pem",
                                   "--exit-on-stdin-eof"};
  if (!options_.requireSignIn) args.push_back("--no-auth");
  if (!options_.user.empty()) args.insert(args.end(), {"--user", options_.user});
  if (!options_.password.empty()) args.insert(args.end(), {"--password", options_.password});
  if (!options_.landingPage.empty()) args.insert(args.end(), {"--landing", options_.landingPage});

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
        "demo portal server did not report its port (" +
        (exited ? describeStatus(status) : std::string("still running, output '") + line + "'") +
        ")";
    stop();
    return false;
  }
  port_ = port;
  return true;
}

void DemoPortal::stop() {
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
