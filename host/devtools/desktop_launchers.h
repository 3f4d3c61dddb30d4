#pragma once

// The browser hands some addresses to the desktop by itself, past the app: a mailto: link to
// xdg-email, and links to other programs to xdg-open. It finds both through PATH, so the
// browser's PATH starts with a folder of the profile whose stand-ins of the same names refuse;
// what the page may hand to the desktop goes through the app's own questions instead.

#include <string>
#include <string_view>

#include "base/result.h"

namespace host {

// The programs the browser launches to hand something to the desktop.
inline constexpr std::string_view kDesktopLaunchers[] = {"xdg-open", "xdg-email"};

// Writes a refusing stand-in (it exits with 1) for each of kDesktopLaunchers into
// `profileDir`/desktop-launchers, private to the user, and returns that folder.
base::Result<std::string> prepareRefusingLaunchers(const std::string& profileDir);

// The PATH entry for the browser's environment: `folder` first, then `searchPath`.
std::string pathStartingWith(const std::string& folder, std::string_view searchPath);

}  // namespace host
