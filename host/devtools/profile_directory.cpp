/*
 * Chooses where the browser's profile lives by default and makes a directory private to its owner.
 * The two public functions work apart: defaultProfileDir only builds a path from the environment
 * and creates nothing, while ensurePrivateDirectory works on whatever path it is given and reports
 * failure as a status.
 */
#include "host/devtools/profile_directory.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/devtools/browser_process.h"

namespace host {

namespace {

std::string homeDirectory() {
  // An empty HOME counts as unset; otherwise the base would become "/.local/share".
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/tmp";
}

}  // namespace

std::string defaultProfileDir() {
  std::string base;
  // XDG says a relative value is invalid and must be ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
    base = data;
  } else {
    base = homeDirectory() + "/.local/share";
  }
  return base + "/tavrin-portal/browser-profile";
}

base::Status ensurePrivateDirectory(const std::string& path) {
  if (path.empty()) {
    return base::Error{base::ErrorCode::kInvalidArgument, "empty profile directory"};
  }
  // Create each missing component in turn; existing parents are left as they are.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    // "/a/b" gives "/a", then "/a/b", as substr with npos takes the whole path.
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return base::Error{base::ErrorCode::kSystem,
                         "cannot create " + prefix + ": " + std::strerror(errno)};
    }
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  // EEXIST is also what mkdir reports for a plain file, so the type is checked here.
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return base::Error{base::ErrorCode::kSystem, path + " is not a directory"};
  }
  // The umask can narrow mkdir's mode, and a directory that was already there keeps its own. The
  // mask includes the setuid, setgid and sticky bits, so 02700 is reset too.
  if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    return base::Error{base::ErrorCode::kSystem,
                       "cannot make " + path + " private: " + std::strerror(errno)};
  }
  return base::Status::success();
}

}  // namespace host
