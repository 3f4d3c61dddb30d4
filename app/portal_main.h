#pragma once

// The program's entry, run by the host process once its window and the web view host exist.

namespace portal {

class MyApp;

// Shows `app` in the host's window (HostWindow::current()) and returns; the host's event loop
// drives everything from then on.
void runApp(const MyApp& app);

// Runs MyApp. Reads no command line and no environment.
void main();

}  // namespace portal
