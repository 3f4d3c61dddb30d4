#include "host/process/child_environment.h"

#include <algorithm>
#include <array>

namespace host {

namespace {

// Proxies: the app honours the proxy the user's session names, as the user's own browser does.
// An HR portal is often reached from a company network whose only way out is that proxy, and
// a user there expects the app to work wherever their browser does. Chromium reads the
// desktop's proxy settings itself (GNOME or KDE, by XDG_CURRENT_DESKTOP) and the *_proxy
// variables elsewhere, which is how other desktops and administrators set it. A proxy learns
// host names only: certificates are checked as ever, and SSLKEYLOGFILE never passes.
constexpr std::array kExactNames = {
    std::string_view("DISPLAY"),
    std::string_view("XAUTHORITY"),
    std::string_view("WAYLAND_DISPLAY"),
    std::string_view("HOME"),
    std::string_view("TMPDIR"),
    std::string_view("LANG"),
    std::string_view("LANGUAGE"),
    std::string_view("TZ"),
    std::string_view("DESKTOP_SESSION"),
    std::string_view("KDE_FULL_SESSION"),
    std::string_view("KDE_SESSION_VERSION"),
    std::string_view("GTK_IM_MODULE"),
    std::string_view("QT_IM_MODULE"),
    std::string_view("XMODIFIERS"),
    std::string_view("AT_SPI_BUS_ADDRESS"),
    std::string_view("DBUS_SESSION_BUS_ADDRESS"),
    std::string_view("http_proxy"),
    std::string_view("https_proxy"),
    std::string_view("all_proxy"),
    std::string_view("no_proxy"),
    std::string_view("HTTP_PROXY"),
    std::string_view("HTTPS_PROXY"),
    std::string_view("ALL_PROXY"),
    std::string_view("NO_PROXY"),
};

// Locale categories, the XDG base and session folders, fontconfig's own settings.
constexpr std::array kPrefixes = {
    std::string_view("LC_"),
    std::string_view("XDG_"),
    std::string_view("FONTCONFIG_"),
};

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

bool passesToChild(std::string_view name) {
  if (name.empty()) return false;
  if (std::find(kExactNames.begin(), kExactNames.end(), name) != kExactNames.end()) return true;
  return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view prefix) {
    return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix;
  });
}

std::vector<std::string> childEnvironment(const char* const* inherited,
                                          const std::vector<std::string>& overrides) {
  auto overridden = [&](std::string_view name) {
    return std::any_of(overrides.begin(), overrides.end(),
                       [&](const std::string& set) { return nameOf(set) == name; });
  };
  std::vector<std::string> environment;
  for (const char* const* variable = inherited; variable && *variable; ++variable) {
    const std::string_view entry(*variable);
    if (entry.find('=') == std::string_view::npos) continue;
    const std::string_view name = nameOf(entry);
    if (passesToChild(name) && !overridden(name)) environment.emplace_back(entry);
  }
  if (!overridden("PATH")) environment.emplace_back(kChildSearchPath);
  environment.insert(environment.end(), overrides.begin(), overrides.end());
  return environment;
}

}  // namespace host
