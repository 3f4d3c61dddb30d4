/*
 * Fills a folder of the profile with small scripts that just fail, and builds a search path that
 * puts this folder first. A script already in place is left alone, and the first failure ends the
 * preparation.
 */
#include "host/devtools/desktop_launchers.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/devtools/profile_directory.h"

namespace host {

namespace {

constexpr std::string_view kRefusingScript = "#!/bin/sh\nexit 1\n";

base::Error systemError(const std::string& what) {
  return base::Error{base::ErrorCode::kSystem, what + ": " + std::strerror(errno)};
}

// Uses lstat, so a symbolic link does not count even if its target has the right text. Any other
// mode than 0700 also leads to a rewrite.
bool holdsRefusingScript(const std::string& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      (info.st_mode & 0777) != 0700) {
    return false;
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str() == kRefusingScript;
}

// Written beside it and renamed, so that a browser starting meanwhile finds a whole script.
base::Status writeRefusingScript(const std::string& file) {
  if (holdsRefusingScript(file)) return base::Status::success();
  const std::string temporary = file + ".host-new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << kRefusingScript;
    if (!out.flush()) {
      ::unlink(temporary.c_str());
      return base::Error{base::ErrorCode::kSystem, "cannot write " + temporary};
    }
  }
  // The mode is set before the rename, so the final name never shows a script that cannot be
  // executed.
  if (::chmod(temporary.c_str(), 0700) != 0 || std::rename(temporary.c_str(), file.c_str()) != 0) {
    // Built before the unlink, which could overwrite errno.
    base::Error error = systemError("cannot put " + file + " in place");
    ::unlink(temporary.c_str());
    return error;
  }
  return base::Status::success();
}

}  // namespace

base::Result<std::string> prepareRefusingLaunchers(const std::string& profileDir) {
  const std::string folder = profileDir + "/desktop-launchers";
  if (const base::Status made = ensurePrivateDirectory(folder); !made) return made.error();
  for (const std::string_view name : kDesktopLaunchers) {
    if (const base::Status written = writeRefusingScript(folder + "/" + std::string(name));
        !written) {
      return written.error();
    }
  }
  return folder;
}

std::string pathStartingWith(const std::string& folder, std::string_view searchPath) {
  // Without this case the result would end in a colon, and an empty PATH entry means the current
  // directory.
  if (searchPath.empty()) return folder;
  return folder + ":" + std::string(searchPath);
}

}  // namespace host
