#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frame_source_choice.h"
#include "host/display/display_frame_provider.h"

namespace portal {

namespace {

// Whether to try the display source; when not, *why says what turned it off.
bool displayWanted(const char** why) {
#ifdef PORTAL_DEVELOPER_SETTINGS
  // Development builds only, for benchmarks and tests that compare the sources side by side.
  if (const char* forced = std::getenv("PORTAL_FRAME_SOURCE")) {
    if (std::strcmp(forced, "display") == 0) return true;
    if (std::strcmp(forced, "screencast") == 0) {
      *why = "PORTAL_FRAME_SOURCE=screencast";
      return false;
    }
  }
#endif
  *why = "the display source is off in this build";
  return PORTAL_DISPLAY_SOURCE_BY_DEFAULT != 0;
}

}  // namespace

void chooseFrameSource(host::HostOptions& options) {
  const char* why = "";
  if (!displayWanted(&why)) {
    std::fprintf(stderr, "portal: frames from the screencast: %s\n", why);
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
