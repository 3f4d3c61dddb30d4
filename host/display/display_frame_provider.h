#pragma once

// The display frame source: the host starts a private X server of its own (private_display.h),
// runs the browser headful on it in a kiosk window (no frame, no bars) of exactly the surface's
// size, and reads the pixels back from the server's root window, so that select lists, date
// and colour pickers and autofill pop-ups (windows of their own) appear in the frames where
// the browser put them. Pointer moves and buttons go through XTEST, as a real mouse's would;
// the wheel and touch go through DevTools (X's wheel buttons are coarse notches), keys as
// ever through DevTools.
//
// To use it, set HostOptions::frameProvider = displayFrameProvider(). It serves one view: the
// first that claims it. Views opened while it is taken use the screencast, in browser windows
// of their own placed off the screen.
//
// A change of the surface's scale factor restarts the browser on the same profile
// (--force-device-scale-factor is fixed at launch): the view reloads its page. The server's
// framebuffer is generous and fixed (Xvfb cannot grow it); within it the screen (RandR) has
// the surface's size, so the browser keeps its pop-ups within the frames. A surface larger
// than the framebuffer restarts the display and the browser with a larger one. Page zoom is
// an emulated device metrics override, as DevTools offers no real browser zoom.

#include <string>

#include "host/display/private_display.h"
#include "host/frames/frame_provider.h"

namespace host {

struct DisplaySourceOptions {
  // The server; its width and height are the least framebuffer size in physical pixels.
  PrivateDisplayOptions display = generousScreen();
  // The scale factor the first browser starts with: the UI's display's, when known, spares a
  // restart (and a reload) when the first surface arrives.
  double initialScale = 1;

  static PrivateDisplayOptions generousScreen() {
    PrivateDisplayOptions options;
    options.width = 2560;
    options.height = 1600;
    return options;
  }
};

struct DisplaySupport {
  bool available = false;
  std::string why;  // when not available, e.g. "Xvfb not found in PATH"
};

// Whether the display source can be tried here: the X server is installed. (It may still fail
// to start, in which case the host falls back to the screencast and says why.)
DisplaySupport displaySourceSupport(const DisplaySourceOptions& options = {});

// The factory for HostOptions::frameProvider; each host gets a provider and display of its own.
FrameProviderFactory displayFrameProvider(DisplaySourceOptions options = {});

}  // namespace host
