#pragma once

// Xlib connections of this library to a private display. Xlib reports errors through
// process-wide handlers whose defaults exit the process; for connections opened here the
// errors are recorded instead (and a lost server only marks the connection lost), while other
// connections keep whatever handlers were installed before.

#include <X11/Xlib.h>

#include "base/result.h"
#include "host/display/private_display.h"

namespace host::xdisplay {

// Connects with the display's cookie (not through the environment's XAUTHORITY); a kSystem
// error when the server refuses or is not there.
base::Result<Display*> openDisplay(const DisplayAccess& access);
void closeDisplay(Display* display);

// The first error the server reported on `display` since the last call, 0 for none. With
// sync, first waits for every request sent so far to be answered.
int takeError(Display* display, bool sync = true);
// True once the connection to the server broke; every later call on it returns at once.
bool connectionLost(Display* display);

}  // namespace host::xdisplay
