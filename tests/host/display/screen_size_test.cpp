// The private screen follows the surface within the server's framebuffer.

#include "display_test_support.h"
// After gtest (display_test_support.h): Xlib's macros clash with its templates.
#include <X11/extensions/Xrandr.h>

#include <string>

#include "host/display/screen_size.h"
#include "host/display/x_connection.h"

namespace {

struct Screen {
  int width = 0;
  int height = 0;
  int modes = 0;
};

// What a client connecting now sees.
Screen screenNow(const host::DisplayAccess& access) {
  const base::Result<Display*> opened = host::xdisplay::openDisplay(access);
  EXPECT_TRUE(opened) << opened.error().message;
  if (!opened) return {};
  Display* display = *opened;
  Screen screen{DisplayWidth(display, 0), DisplayHeight(display, 0), 0};
  if (XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display))) {
    screen.modes = resources->nmode;
    XRRFreeScreenResources(resources);
  }
  host::xdisplay::closeDisplay(display);
  return screen;
}

TEST(ScreenSize, FollowsTheSurfaceWithinTheFramebufferAndLeavesNoModesBehind) {
  auto display = display_test::startDisplay(640, 480);
  ASSERT_TRUE(display);
  const base::Result<Display*> opened = host::xdisplay::openDisplay(display->access());
  ASSERT_TRUE(opened) << opened.error().message;
  Display* control = *opened;

  const struct {
    int width, height;                // asked for
    int expectW, expectH;             // the screen after
  } cases[] = {{320, 200, 320, 200},  // smaller
               {400, 300, 400, 300},  // larger again
               {401, 150, 401, 150},  // wider and lower at once
               {900, 700, 640, 480},  // beyond the framebuffer: as large as it goes
               {320, 200, 320, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const base::Result<void> fitted = host::xdisplay::fitScreenTo(control, c.width, c.height);
    EXPECT_TRUE(fitted) << fitted.error().message;
    const Screen screen = screenNow(display->access());
    EXPECT_EQ(screen.width, c.expectW);
    EXPECT_EQ(screen.height, c.expectH);
    // The framebuffer's own mode and the one in use: a resize by dragging leaves no trail.
    EXPECT_LE(screen.modes, 2);
  }
  host::xdisplay::closeDisplay(control);
}

}  // namespace
