/*
 * Checks that configured addresses are reduced to the origin form a browser reports, so that the
 * two can be compared as plain strings.
 */
#include "host/webview/origin.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// Scheme and host become lower case and the path goes. Port 443 is dropped for https but kept for
// http, and IPv6 brackets stay.
TEST(Origin, NormalizesAsTheBrowserSerializes) {
  const struct {
    const char* configured;
    const char* expected;
  } cases[] = {
      {"https://hrms.tavrin.example", "https://hrms.tavrin.example"},
      {"HTTPS://HRMS.Tavrin.Example/", "https://hrms.tavrin.example"},
      {"https://hrms.tavrin.example:443/portal/", "https://hrms.tavrin.example"},
      {"http://127.0.0.1:80", "http://127.0.0.1"},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
      {"http://host:443", "http://host:443"},  // only the scheme's own default port goes
      {"https://[::1]:9000/x", "https://[::1]:9000"},
      {"null", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeOrigin(c.configured), c.expected) << c.configured;
}

}  // namespace
}  // namespace host
