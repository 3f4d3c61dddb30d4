#pragma once

// Which frame source the host tests use. The test programs read WEBVIEW_TEST_FRAME_SOURCE
// (the app never does): "display" for the private display, anything else the screencast.

#include <cstdlib>
#include <string_view>

#include "host/webview/webview_host.h"

namespace webview_test {

// True when the tests asked for the display source.
inline bool displaySourceRequested() {
  const char* source = std::getenv("WEBVIEW_TEST_FRAME_SOURCE");
  return source != nullptr && std::string_view(source) == "display";
}
// Sets options.frameProvider as requested; false (and a test failure) when the display source
// was asked for but is not built.
bool applyRequestedFrameSource(host::HostOptions& options);

}  // namespace webview_test
