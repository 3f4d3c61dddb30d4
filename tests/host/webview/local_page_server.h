#pragma once

// Serves the test pages of this folder over plain HTTP on a loopback port (page_server.py, after
// python3's http.server), for tests that need pages of their own on a real origin. Anything
// under /sign-in/REALM/ asks for HTTP sign-in.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace webview_test {

class LocalPageServer {
 public:
  LocalPageServer() = default;
  ~LocalPageServer();
  LocalPageServer(const LocalPageServer&) = delete;
  LocalPageServer& operator=(const LocalPageServer&) = delete;

  // Serves `directory`; false with *error when it does not start listening.
  bool start(const std::string& directory, std::string* error);
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path; another host name ("localhost") gives another origin.
  std::string url(std::string_view path, std::string_view hostName = "127.0.0.1") const;
  std::string origin(std::string_view hostName = "127.0.0.1") const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace webview_test
