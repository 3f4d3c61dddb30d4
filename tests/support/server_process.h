#pragma once

// Process plumbing shared by the test servers (DemoPortal, AdminSite): a loopback HTTPS server run
// as a child that reports its port on stdout, one-shot helper commands, and the shared demo
// certificate.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// Makes or reuses the certificate of scripts/demo-cert.sh in `dir` (once per folder and process)
// and sets *spki to its key hash.
bool demoCertificate(const std::string& dir, std::string* spki, std::string* error);

// Runs args[0] (a path, not looked up in PATH) to completion with no input; *output gets its
// stdout, stderr goes to the test's. false with *error unless it exits with status 0.
bool runProcess(const std::vector<std::string>& args, std::string* output, std::string* error);

// A server child that prints "listening https://HOST:PORT" once it listens and stops when its
// stdin closes. It gets SIGTERM when the thread that called start() dies (PR_SET_PDEATHSIG), so
// call start() from a thread that lives as long as the server.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the server and waits for its port; false with *error (naming `what`) if it reports
  // none. The caller checks isRunning() first.
  bool start(const std::vector<std::string>& args, std::string_view what, std::string* error);
  // Closes its stdin and sends SIGTERM, then SIGKILL if it has not exited within a few seconds;
  // always reaps it.
  void stop();
  bool isRunning() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string origin() const;                    // "https://localhost:PORT"
  std::string url(std::string_view path) const;  // origin() + path, a missing "/" added
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int stdinFd_ = -1;   // write end of the server's stdin; closing it stops the server
  int stdoutFd_ = -1;  // kept open so that a late write by the server cannot raise SIGPIPE
};

}  // namespace testing_support
