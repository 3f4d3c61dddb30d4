/*
 * Turns build-time macros into values; the function-local statics are built on first call, so the
 * returned references stay valid until exit.
 */
#include "app/portal_config.h"

namespace portal {

std::string_view portalOrigin() { return PORTAL_ORIGIN; }

const std::string& portalUrl() {
  static const std::string url = PORTAL_ORIGIN "/tavrin/login.php";
  return url;
}

const std::vector<std::string>& trustedSpki() {
  static const std::vector<std::string> hashes{PORTAL_TRUSTED_SPKI_LIST};
  return hashes;
}

const std::vector<std::string>& allowedOrigins() {
  static const std::vector<std::string> origins{PORTAL_ALLOWED_ORIGIN_LIST};
  return origins;
}

}  // namespace portal
