/*
 * Checks both answers of whyUrlIsRefused, where an empty string means the URL is accepted and any
 * other text means it is refused.
 */
#include "host/webview/url_policy.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(UrlPolicy, AllowsWebPagesBlankAndData) {
  for (const char* url : {"https://hrms.tavrin.example/", "http://127.0.0.1:8080/a?b#c",
                          "HTTPS://Example.com", "https://user:pw@host/", "http://[::1]:80/",
                          "about:blank", "ABOUT:BLANK", "data:text/html,<p>hi</p>", "data:,"}) {
    EXPECT_EQ(whyUrlIsRefused(url), "") << url;
  }
}

TEST(UrlPolicy, RefusesEverythingElse) {
  // Near misses: about:blank must match whole, so a fragment refuses it, data: needs its comma,
  // and a web URL needs a host even when a port or an @ is there.
  for (const char* url :
       {"", "javascript:alert(1)", "file:///etc/passwd", "chrome://settings",
        "view-source:https://a/", "about:config", "about:blank#x", "https:/missing-slash",
        "https://", "http://:80/", "https://@/", "http://[]/", "data:text/html",
        "hrms.tavrin.example", ":foo", "https://a b/", "https://a\n/", "ftp://files.example/"}) {
    EXPECT_NE(whyUrlIsRefused(url), "") << url;
  }
}

}  // namespace
}  // namespace host
