#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frame_source_choice.h"
#include "host/display/display_frame_provider.h"

namespace portal {

void chooseFrameSource(host::HostOptions& options) {
#ifdef PORTAL_DEVELOPER_SETTINGS
  // Development builds only, for benchmarks and tests that compare the sources side by side.
  if (const char* forced = std::getenv("PORTAL_FRAME_SOURCE");
      forced && std::strcmp(forced, "screencast") == 0) {
    std::fprintf(stderr, "portal: frames from the screencast: PORTAL_FRAME_SOURCE=screencast\n");
    return;
  }
#endif
  const host::DisplaySupport support = host::displaySourceSupport();
  if (!support.available) {
    std::fprintf(stderr, "portal: frames from the screencast: %s\n", support.why.c_str());
    return;
  }
  options.frameProvider = host::displayFrameProvider();
}

}  // namespace portal
