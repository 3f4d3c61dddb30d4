#pragma once

// The portal this build opens. Fixed when the app is built (CMake cache variables
// PORTAL_ORIGIN and PORTAL_TRUSTED_SPKI); nothing here is read at run time.

#include <string>
#include <string_view>
#include <vector>

namespace portal {

// scheme://host[:port], no trailing slash.
std::string_view portalOrigin();
// The page the app opens: the origin with the path "/tavrin/login.php".
const std::string& portalUrl();
// Base64 SHA-256 public-key hashes the browser accepts besides the system roots; empty for a
// build against a portal with a publicly trusted certificate.
const std::vector<std::string>& trustedSpki();

}  // namespace portal
