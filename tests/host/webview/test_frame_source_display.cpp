/*
 * Gives the options the display provider when the environment asks for it; either way it succeeds.
 */
#include <gtest/gtest.h>

#include "host/display/display_frame_provider.h"
#include "test_frame_source.h"

namespace webview_test {

bool applyRequestedFrameSource(host::HostOptions& options) {
  if (displaySourceRequested()) options.frameProvider = host::displayFrameProvider();
  return true;
}

}  // namespace webview_test
