#pragma once

// The portal this build opens. Fixed when the app is built (CMake cache variables
// PORTAL_ORIGIN, PORTAL_ALLOWED_ORIGINS and PORTAL_TRUSTED_SPKI); nothing here is read at run
// time.

#include <string>
#include <string_view>
#include <vector>

namespace portal {

// scheme://host[:port], no trailing slash.
std::string_view portalOrigin();
// Other origins of the portal (its identity provider, say): windows onto them open as the app's.
const std::vector<std::string>& allowedOrigins();
// The page the app opens: the origin with the path "/tavrin/login.php".
const std::string& portalUrl();
// Base64 SHA-256 public-key hashes the browser accepts besides the system roots; empty for a
// build against a portal with a publicly trusted certificate.
const std::vector<std::string>& trustedSpki();

}  // namespace portal
