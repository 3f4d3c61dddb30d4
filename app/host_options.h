#pragma once

#include "host/webview/webview_host.h"

namespace portal {

// What the web view host is told: the build's trusted certificate keys, that the portal's
// origin is the one the pages may come from, and the user's folders for downloads and
// printouts. Built from build-time settings and the desktop's standard locations only.
host::HostOptions portalHostOptions();

}  // namespace portal
