#pragma once

// How the desktop knows the app: one reverse-DNS id names the .desktop entry, the AppStream
// metadata and the icon, and is the window's class, so that menus, docks and task switchers
// put the window under the app's own entry and icon.

#include <QString>

class QApplication;

namespace portal {

inline constexpr char kAppId[] = "digital.tavrin.Portal";

// Sets the application name (the class of WM_CLASS on X11), the desktop file name (the app id
// on Wayland) and the window icon. Call before the first window exists.
void applyAppIdentity(QApplication& application);

}  // namespace portal
