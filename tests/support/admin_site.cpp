/*
 * Starts the admin server as a child process and reads its database through a second, short-lived
 * Python process. start() settles the certificate and the data folder before launching, and
 * query() finds the database through that same folder, so it depends on dataDir_ being set but not
 * on the server running. The destructor removes the folder only if start() made it.
 */
#include "tests/support/admin_site.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "tests/support/demo_portal.h"

#ifndef PORTAL_PYTHON3
#define PORTAL_PYTHON3 "/usr/bin/python3"
#endif

namespace testing_support {
namespace {

// Read-only, so a test's look cannot take a write lock from the server; SQL errors come back
// as data rather than a traceback on stderr.
constexpr const char* kQueryScript = R"(
import json, sqlite3, sys, urllib.parse
try:
    db = sqlite3.connect('file:' + urllib.parse.quote(sys.argv[1]) + '?mode=ro', uri=True,
                         timeout=20)
    rows = db.execute(sys.argv[2], sys.argv[3:]).fetchall()
    print(json.dumps({'rows': [['' if v is None else str(v) for v in row] for row in rows]}))
except sqlite3.Error as error:
    print(json.dumps({'error': str(error)}))
)";

}  // namespace

// The later members read options_, not the moved-from parameter, which relies on options_ being
// declared first in the class.
AdminSite::AdminSite(AdminSiteOptions options)
    : options_(std::move(options)),
      certDir_(options_.certDir.empty() ? DemoPortal::defaultCertDir() : options_.certDir),
      dataDir_(options_.dataDir) {}

AdminSite::~AdminSite() {
  // The server has to stop before its folder is deleted, or it could still be writing there. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  stop();
  if (ownsDataDir_) {
    std::error_code ignored;
    std::filesystem::remove_all(dataDir_, ignored);
  }
}

std::string AdminSite::certFile() const { return certDir_ + "/cert.pem"; }

bool AdminSite::start(std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (isRunning()) return true;
  if (!demoCertificate(certDir_, &spki_, error)) return false;
  if (dataDir_.empty()) {
    // mkdtemp replaces the X's in place, so afterwards dir holds the real folder name.
    std::string dir = (std::filesystem::temp_directory_path() / "admin-site-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
      *error = "cannot make a folder like " + dir;
      return false;
    }
    // Set only once the folder exists. If the server then fails to start, a later start() reuses
    // this folder instead of making another.
    dataDir_ = dir;
    ownsDataDir_ = true;
  }
  return server_.start(
      {PORTAL_PYTHON3, DemoPortal::sourceDir() + "/tests/fixtures/admin_site/server.py", "--port",
       std::to_string(options_.port), "--data-dir", dataDir_, "--cert-dir", certDir_, "--user",
       user(), "--password", password(), "--exit-on-stdin-eof"},
      "admin site server", error);
}

bool AdminSite::query(std::string_view sql, const std::vector<std::string>& params, Rows* rows,
                      std::string* error) const {
  if (dataDir_.empty()) {
    *error = "the admin site has no database before its first start()";
    return false;
  }
  // With -c, the script sees the database path as argv[1], the SQL as argv[2] and the parameters
  // from argv[3] on.
  std::vector<std::string> args = {PORTAL_PYTHON3, "-c", kQueryScript, dataDir_ + "/db.sqlite3",
                                   std::string(sql)};
  args.insert(args.end(), params.begin(), params.end());
  std::string output;
  if (!runProcess(args, &output, error)) return false;
  // Without exceptions, bad JSON yields a discarded value that contains neither key, so it ends in
  // the "unreadable answer" branch below.
  const auto reply = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (reply.contains("error")) {
    *error = reply["error"].get<std::string>();
    return false;
  }
  if (!reply.contains("rows")) {
    *error = "unreadable answer from the query script: " + output;
    return false;
  }
  *rows = reply["rows"].get<Rows>();
  return true;
}

}  // namespace testing_support
