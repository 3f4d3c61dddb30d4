#pragma once

namespace portal {

// Turns SIGINT, SIGTERM and SIGHUP into a normal quit of the Qt event loop, so that the usual
// teardown runs (the web view host ends Chromium) when the app is stopped from a terminal or a
// script. Call once, after the QApplication exists.
void quitOnTerminationSignals();

}  // namespace portal
