#include "host/devtools/browser_command_line.h"

#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Why each switch is here:
//  - headless, driven only through fds 3 and 4: no window, no TCP debugging port to guard;
//  - the privacy group stops every background request the browser makes on its own (component
//    and variations updates, sync, translate, safe-browsing model, media-router discovery, the
//    crash handler that would write outside the profile and outlive the browser);
//  - the basic password store keeps it from looking for a desktop keyring;
//  - the renderer-throttling group keeps a page that nobody "sees" painting at full rate.
const char* const kFixedSwitches[] = {
    "--remote-debugging-pipe",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-quic",
    "--disable-default-apps",
    "--disable-extensions",
    "--disable-domain-reliability",
    "--disable-client-side-phishing-detection",
    "--disable-field-trial-config",
    "--disable-crashpad-for-testing",
    // Without crashpad the out-of-process network service dies at start ("FD ownership
    // violation") and no navigation that needs it ever commits: keep it in the browser process.
    "--enable-features=NetworkServiceInProcess2",
    "--disable-breakpad",
    "--metrics-recording-only",
    "--no-pings",
    "--password-store=basic",
    "--use-mock-keychain",
    "--disable-features=Translate,MediaRouter,OptimizationHints,DialMediaRouteProvider,"
    "WebUIOmniboxPopup,WebUIOmniboxAimPopup",
    "--disable-gpu",
    "--disable-renderer-backgrounding",
    "--disable-background-timer-throttling",
    "--disable-backgrounding-occluded-windows",
};

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> browserArguments(const BrowserOptions& options,
                                          const std::string& profileDir, bool runningAsRoot) {
  std::vector<std::string> args;
  if (options.headless) args.emplace_back("--headless=new");
  args.insert(args.end(), std::begin(kFixedSwitches), std::end(kFixedSwitches));
  // The namespace sandbox cannot start as root; everyone else keeps it.
  if (runningAsRoot) args.emplace_back("--no-sandbox");
  args.push_back("--user-data-dir=" + profileDir);
  if (!options.trustedSpki.empty()) {
    std::string list;
    for (const auto& key : options.trustedSpki) {
      if (key.empty()) continue;
      if (!list.empty()) list += ',';
      list += key;
    }
    // Accepts exactly these keys besides the system roots; never a general ignore switch.
    if (!list.empty()) args.push_back("--ignore-certificate-errors-spki-list=" + list);
  }
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  args.emplace_back("about:blank");
  return args;
}

base::Result<std::string> findExecutable(const std::string& name, const std::string& searchPath) {
  if (name.empty())
    return base::Error{base::ErrorCode::kInvalidArgument, "no browser executable given"};
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return base::Error{base::ErrorCode::kSystem, name + " not found or not executable"};
  }
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    // An empty PATH entry means the current directory.
    std::string dir = end > start ? searchPath.substr(start, end - start) : ".";
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return base::Error{base::ErrorCode::kSystem, name + " not found in PATH"};
}

}  // namespace host
