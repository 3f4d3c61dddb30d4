#pragma once

// Runs the demo HR portal (tests/fixtures/demo_portal/server.py) over HTTPS on an ephemeral
// loopback port for the length of a test. The certificate comes from scripts/demo-cert.sh and is
// shared with the build's PORTAL_TRUSTED_SPKI, so a browser given spki() trusts the server.
//
// The server never outlives the test process: it is stopped by the destructor, it gets SIGTERM
// when the thread that called start() dies (PR_SET_PDEATHSIG), and it stops when its stdin pipe,
// held only by this object, closes. Call start() from a thread that lives as long as the portal.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "tests/support/server_process.h"

namespace testing_support {

struct DemoPortalOptions {
  // false: probe pages open without signing in (--no-auth); the dashboard still needs it.
  bool requireSignIn = false;
  // TCP port; 0 picks a free one. A fixed port is for clients built for one origin (the app).
  int port = 0;
  // Certificate folder; empty: the build's shared demo certificate folder.
  std::string certDir;
  // Demo account; empty: the server's defaults (demo / demo123).
  std::string user;
  std::string password;
  // The page signing in leads to, e.g. "/tavrin/desk.php"; empty: the dashboard.
  std::string landingPage;
};

class DemoPortal {
 public:
  explicit DemoPortal(DemoPortalOptions options = {});
  ~DemoPortal();
  DemoPortal(const DemoPortal&) = delete;
  DemoPortal& operator=(const DemoPortal&) = delete;

  // Creates or reuses the certificate and starts the server, waiting until it listens.
  // false with *error saying why; calling it again while running is a no-op returning true.
  bool start(std::string* error = nullptr);
  // SIGTERM, then SIGKILL if it has not exited within a few seconds; always reaps it.
  void stop();
  bool isRunning() const { return server_.isRunning(); }

  int port() const { return server_.port(); }
  std::string origin() const;                        // "https://localhost:PORT"
  std::string url(std::string_view path) const;      // origin() + path, e.g. "/tavrin/login.php"
  const std::string& spki() const { return spki_; }  // base64 SHA-256 of the public key
  std::string certFile() const;                      // PEM, for clients that verify the server
  pid_t pid() const { return server_.pid(); }

  static std::string sourceDir();       // the repository checkout the tests were built from
  static std::string defaultCertDir();  // the folder the build's trusted hash comes from

 private:
  DemoPortalOptions options_;
  std::string certDir_;
  std::string spki_;
  ServerProcess server_;
};

}  // namespace testing_support
