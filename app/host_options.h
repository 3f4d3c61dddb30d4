#pragma once

#include "host/webview/webview_host.h"

namespace portal {

// What the web view host is told: the build's trusted certificate keys, and that the portal's
// origin is the one the pages may come from. Built from build-time settings only.
host::HostOptions portalHostOptions();

}  // namespace portal
