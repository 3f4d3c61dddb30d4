#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frame_source_choice.h"
#include "host/display/display_frame_provider.h"

namespace portal {

namespace {

bool displayWanted() {
#ifdef PORTAL_DEVELOPER_SETTINGS
  // Development builds only, for benchmarks and tests that compare the sources side by side.
  if (const char* forced = std::getenv("PORTAL_FRAME_SOURCE")) {
    if (std::strcmp(forced, "display") == 0) return true;
    if (std::strcmp(forced, "screencast") == 0) return false;
  }
#endif
  return PORTAL_DISPLAY_SOURCE_BY_DEFAULT != 0;
}

}  // namespace

void chooseFrameSource(host::HostOptions& options) {
  if (!displayWanted()) {
    std::fprintf(stderr, "portal: frames from the screencast: the display source is off\n");
    return;
  }
  host::DisplaySourceOptions display;
  const host::DisplaySupport support = host::displaySourceSupport(display);
  if (!support.available) {
    std::fprintf(stderr, "portal: frames from the screencast: %s\n", support.why.c_str());
    return;
  }
  // The window opens on the primary screen; its scale is the browser's first.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    display.initialScale = screen->devicePixelRatio();
  }
  options.frameProvider = host::displayFrameProvider(display);
}

}  // namespace portal
