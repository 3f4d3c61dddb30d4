/*
 * Checks which load error texts count as security failures, and that the notice built for an
 * address shows the host as escaped text.
 */
#include "host/webview/security_notice.h"

#include <gtest/gtest.h>

namespace {

TEST(SecurityNotice, TellsSecurityFailuresFromOthers) {
  const struct {
    const char* errorText;
    bool security;
  } cases[] = {
      {"net::ERR_CERT_AUTHORITY_INVALID", true},
      {"net::ERR_CERT_DATE_INVALID", true},
      {"net::ERR_SSL_PROTOCOL_ERROR", true},
      {"net::ERR_BAD_SSL_CLIENT_AUTH_CERT", true},
      {"net::ERR_NAME_NOT_RESOLVED", false},
      {"net::ERR_CONNECTION_REFUSED", false},
      {"net::ERR_ABORTED", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::isSecurityFailure(c.errorText), c.security) << c.errorText;
}

TEST(SecurityNotice, NamesTheHostAsTextOnly) {
  const std::string notice =
      host::securityNoticeDocument("https://portal.example:8443/<img src=x onerror=alert(1)>");
  // The port stays with the host; markup in the path must not come through as a tag.
  EXPECT_NE(notice.find("<b>portal.example:8443</b>"), std::string::npos);
  EXPECT_EQ(notice.find("<img"), std::string::npos);
  // The host can hold markup characters too, so angle brackets and quotes must arrive as entities.
  const std::string odd = host::securityNoticeDocument("https://a<b>\"c/");
  EXPECT_NE(odd.find("a&lt;b&gt;&quot;c"), std::string::npos);
}

}  // namespace
