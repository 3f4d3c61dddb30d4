#pragma once

// Keeps the private screen to one browser window. The browser opens a window for every page
// that asks for one; without a window manager it would map it where the page asked, over the
// served window, and take the clicks meant for it. The keeper does a window manager's one job
// here: it receives the map and configure requests of top-level windows (substructure
// redirect), lets the first window that maps keep the screen until it is destroyed, and maps
// every other one right of the screen, out of sight, before it is ever drawn. Menus, select
// lists and pickers are override-redirect windows and stay where the browser puts them.

#include <memory>

#include "base/result.h"
#include "host/display/private_display.h"

namespace host {

class WindowKeeper {
 public:
  // Connects and takes the root's substructure redirect; a kSystem error when the display is
  // not there or another client (a window manager) holds the redirect. Windows other than the
  // kept one are placed with their left edge at `outOfSightLeft`.
  static base::Result<std::unique_ptr<WindowKeeper>> start(const DisplayAccess& access,
                                                           int outOfSightLeft);
  // Stops the thread and disconnects, which gives the redirect back to the server.
  ~WindowKeeper();
  WindowKeeper(const WindowKeeper&) = delete;
  WindowKeeper& operator=(const WindowKeeper&) = delete;

 private:
  struct State;
  explicit WindowKeeper(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace host
