#include <gtest/gtest.h>

#include "test_frame_source.h"

namespace webview_test {

// Built without host_display: only the screencast.
bool applyRequestedFrameSource(host::HostOptions&) {
  if (!displaySourceRequested()) return true;
  ADD_FAILURE() << "the display frame source is not built (X development libraries missing)";
  return false;
}

}  // namespace webview_test
