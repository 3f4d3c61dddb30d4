#include <cstdio>

#include "app/frame_source_choice.h"
#include "host/display/display_frame_provider.h"

namespace portal {

void chooseFrameSource(host::HostOptions& options) {
  const host::DisplaySupport support = host::displaySourceSupport();
  if (!support.available) {
    std::fprintf(stderr, "portal: frames from the screencast: %s\n", support.why.c_str());
    return;
  }
  options.frameProvider = host::displayFrameProvider();
}

}  // namespace portal
