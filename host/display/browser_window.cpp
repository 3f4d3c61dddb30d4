/*
 * Finds the browser's window among the root's children, fits it to a wanted size, and formats the
 * X server's version. Windows can vanish between two requests, so the functions that touch them
 * collect the pending X error before returning. The 0 that findBrowserWindow returns for no window
 * is refused by placeBrowserWindow.
 */
#include "host/display/browser_window.h"

#include <cstring>

#include "host/display/x_connection.h"

namespace host::xdisplay {

Window findBrowserWindow(Display* display) {
  if (display == nullptr || connectionLost(display)) return 0;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return 0;
  }
  Window best = 0;
  long bestArea = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
    // Windows put elsewhere, such as right of the visible screen, are not candidates however large
    // they are.
    if (attributes.x != 0 || attributes.y != 0) continue;
    const long area = static_cast<long>(attributes.width) * attributes.height;
    // Strictly larger, so of two equal windows the one lower in the stack wins, as XQueryTree
    // lists children bottom to top.
    if (area > bestArea) {
      best = children[i];
      bestArea = area;
    }
  }
  if (children) XFree(children);
  takeError(display);  // a window that went away meanwhile
  return best;
}

bool placeBrowserWindow(Display* display, Window window, int width, int height) {
  if (display == nullptr || window == 0 || width <= 0 || height <= 0) return false;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) {
    takeError(display);
    return false;
  }
  if (attributes.x == 0 && attributes.y == 0 && attributes.width == width &&
      attributes.height == height) {
    return true;
  }
  XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  return takeError(display) == 0;
}

std::string serverVersion(Display* display) {
  const int release = VendorRelease(display);
  const char* vendor = ServerVendor(display);
  if (vendor != nullptr && std::strstr(vendor, "X.Org") != nullptr && release >= 10000000) {
    // 12101007 gives 121 % 100 = 21, 12101 % 100 = 1 and 7, hence "21.1.7".
    return std::to_string(release / 100000 % 100) + "." + std::to_string(release / 1000 % 100) +
           "." + std::to_string(release % 1000);
  }
  return std::to_string(release);
}

}  // namespace host::xdisplay
