/*
 * Builds the root widget and hands its ownership to the current window, checking for that window
 * before building anything.
 */
#include "app/portal_main.h"

#include <stdexcept>

#include "app/host_window.h"
#include "app/my_app.h"

namespace portal {

void runApp(const MyApp& app) {
  HostWindow* window = HostWindow::current();
  if (!window) throw std::logic_error("runApp needs the host's window");
  window->setContent(app.build());
}

void main() {
  static const MyApp app;
  runApp(app);
}

}  // namespace portal
