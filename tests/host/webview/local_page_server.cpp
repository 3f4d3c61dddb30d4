/*
 * Runs the Python page server as a child process and learns its port from the line it prints on
 * standard output. start() returns once that line has arrived or the wait has failed, and the URL
 * helpers give a usable address only after it has succeeded. stop() ends and reaps the child, and
 * may be called repeatedly.
 */
#include "local_page_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>

namespace webview_test {

LocalPageServer::~LocalPageServer() { stop(); }

bool LocalPageServer::start(const std::string& directory, std::string* error) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Never outlive the test.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl() took effect, no death signal would come, so the child
    // checks that its parent is still the same.
    if (getppid() != parent) _exit(1);
    dup2(out[1], STDOUT_FILENO);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDERR_FILENO);
    execl(PAGE_SERVER_PYTHON, PAGE_SERVER_PYTHON, "-u", PAGE_SERVER_SCRIPT, directory.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end still open, read() would never report end of file when the child
  // dies.
  close(out[1]);
  // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
  std::string banner;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (banner.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{out[0], POLLIN, 0};
    // The short timeout lets the loop check its deadline even when the child prints nothing.
    if (poll(&readable, 1, 200) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    banner.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  std::smatch match;
  if (!std::regex_search(banner, match, std::regex("port ([0-9]+)"))) {
    *error = "the page server did not start: " + banner;
    stop();
    return false;
  }
  port_ = std::atoi(match[1].str().c_str());
  return true;
}

void LocalPageServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string LocalPageServer::origin(std::string_view hostName) const {
  return "http://" + std::string(hostName) + ":" + std::to_string(port_);
}

std::string LocalPageServer::url(std::string_view path, std::string_view hostName) const {
  return origin(hostName) + std::string(path);
}

}  // namespace webview_test
