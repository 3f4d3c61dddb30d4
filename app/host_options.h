#pragma once

#include "host/webview/webview_host.h"

namespace portal {

// What the web view host is told: the build's trusted certificate keys, that the portal's
// origin is the one the pages may come from, and the user's folders for downloads and
// printouts, and where the page's frames come from (frame_source_choice.h). Built from
// build-time settings, the desktop's standard locations and what is installed only.
host::HostOptions portalHostOptions();

}  // namespace portal
