#pragma once

// The browser's own window on a private display, as the X server sees it. With no window
// manager there, the host places and sizes it itself, and Chromium follows (a kiosk window
// keeps no frame and no bars whatever its size).

#include <X11/Xlib.h>

#include <string>

namespace host::xdisplay {

// The browser's top-level window: the largest mapped window at the screen's origin that is
// not override-redirect (menus, select lists and pickers are). 0 when there is none yet.
Window findBrowserWindow(Display* display);

// Moves the window to the origin with this size in physical pixels; true once the server has
// done it (a no-op when it already has that size).
bool placeBrowserWindow(Display* display, Window window, int width, int height);

// "21.1.7" for an X.Org server, else the vendor's release number.
std::string serverVersion(Display* display);

}  // namespace host::xdisplay
