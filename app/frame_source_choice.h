#pragma once

#include "host/webview/webview_host.h"

namespace portal {

// Where the page's pixels come from: the browser's own window on a private display when this
// build has the display source and Xvfb is installed, the screencast otherwise. The choice and
// its reason are printed once on stderr (by the host once it has started the display).
void chooseFrameSource(host::HostOptions& options);

}  // namespace portal
