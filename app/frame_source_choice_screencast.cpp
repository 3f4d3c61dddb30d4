/*
 * Leaves the host options untouched and only reports on stderr that frames come from the
 * screencast.
 */
#include <cstdio>

#include "app/frame_source_choice.h"

namespace portal {

void chooseFrameSource(host::HostOptions&) {
  std::fprintf(stderr, "portal: frames from the screencast: built without the display source\n");
}

}  // namespace portal
