#pragma once

// The private screen's size follows the surface, so that the browser, which keeps its pop-ups
// (select lists, pickers, autofill) on the screen, never opens one past the window's edge,
// where the frames end. The server's framebuffer keeps the size it started with: RandR only
// changes what part of it is the screen, up to that size.

#include <X11/Xlib.h>

#include "base/result.h"

namespace host::xdisplay {

// Makes the screen width x height physical pixels (at most the size the server started with).
// Without RandR the screen stays as it is: kSystem; kRefused when the server refuses the size.
base::Result<void> fitScreenTo(Display* display, int width, int height);

}  // namespace host::xdisplay
