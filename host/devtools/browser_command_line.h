#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "host/devtools/browser_process.h"

namespace host {

// The browser's arguments (without argv[0]), in order: our fixed switches, the profile, the
// accepted certificate keys, the caller's extra switches, then the start page.
std::vector<std::string> browserArguments(const BrowserOptions& options,
                                          const std::string& profileDir, bool runningAsRoot);

// The executable to run: `name` itself when it contains a '/', otherwise the first executable
// regular file called `name` in the colon-separated `searchPath`. A kSystem error when there is
// none ("chromium not found in PATH"), kInvalidArgument for an empty name.
base::Result<std::string> findExecutable(const std::string& name, const std::string& searchPath);

}  // namespace host
