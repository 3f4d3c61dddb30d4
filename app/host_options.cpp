#include "app/host_options.h"

#include <string>

#include "app/portal_config.h"

namespace portal {

host::HostOptions portalHostOptions() {
  host::HostOptions options;
  options.browser.trustedSpki = trustedSpki();
  options.trustedOrigins = {std::string(portalOrigin())};
  return options;
}

}  // namespace portal
