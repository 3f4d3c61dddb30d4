#pragma once

// Runs the Django admin-site fixture (tests/fixtures/admin_site/server.py) over HTTPS on an
// ephemeral loopback port for the length of a test: Django's stock admin, a real third-party web
// application whose pop-up windows report back through window.opener. It serves the demo portal's
// certificate, so a browser given spki() (the build's PORTAL_TRUSTED_SPKI) trusts it.
//
// Sign in at url("/admin/login/") as user() / password(), a superuser: admin / admin-pass-123.
// The app "staff" has Department(name) and Employee(name, department, manager, notes), in the
// tables staff_department and staff_employee. Employee's add form, url("/admin/staff/employee/
// add/"), has the "+" add-another pop-up beside department (link id add_id_department) and the
// lookup pop-up beside the raw id field manager (link id lookup_id_manager). A new database holds
// the departments Engineering and People Operations and the employee Ada Okafor (Engineering).
//
// The server's lifetime is bound to the test as for DemoPortal: the destructor stops it, it gets
// SIGTERM when the thread that called start() dies, and it stops when its stdin pipe closes.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/server_process.h"

namespace testing_support {

struct AdminSiteOptions {
  // TCP port; 0 picks a free one.
  int port = 0;
  // Folder of the SQLite database, made and migrated if missing; empty: a new temporary folder
  // made by the first start() and removed by the destructor.
  std::string dataDir;
  // Certificate folder; empty: DemoPortal::defaultCertDir().
  std::string certDir;
};

class AdminSite {
 public:
  using Rows = std::vector<std::vector<std::string>>;

  explicit AdminSite(AdminSiteOptions options = {});
  ~AdminSite();
  AdminSite(const AdminSite&) = delete;
  AdminSite& operator=(const AdminSite&) = delete;

  // Creates or reuses the certificate and the database and starts the server, waiting until it
  // listens. false with *error saying why; calling it again while running is a no-op returning
  // true. Stopping and starting again keeps the database.
  bool start(std::string* error = nullptr);
  // SIGTERM, then SIGKILL if it has not exited within a few seconds; always reaps it.
  void stop() { server_.stop(); }
  bool isRunning() const { return server_.isRunning(); }

  int port() const { return server_.port(); }
  std::string origin() const { return server_.origin(); }  // "https://localhost:PORT"
  std::string url(std::string_view path) const { return server_.url(path); }
  const std::string& spki() const { return spki_; }  // base64 SHA-256 of the public key
  std::string certFile() const;                      // PEM, for clients that verify the server
  const std::string& dataDir() const { return dataDir_; }  // empty before the first start()
  pid_t pid() const { return server_.pid(); }

  static std::string user() { return "admin"; }
  static std::string password() { return "admin-pass-123"; }

  // Runs one SQL statement on the site's database, read-only, with python3's sqlite3 module;
  // `params` bind its "?" placeholders as text. Every value comes back as text, NULL as "".
  // Works while the server runs or after it stopped.
  bool query(std::string_view sql, const std::vector<std::string>& params, Rows* rows,
             std::string* error) const;

 private:
  AdminSiteOptions options_;
  std::string certDir_;
  std::string dataDir_;
  bool ownsDataDir_ = false;
  std::string spki_;
  ServerProcess server_;
};

}  // namespace testing_support
