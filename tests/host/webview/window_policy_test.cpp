/*
 * Checks where a new window belongs, how its requested features are read, and where the main frame
 * may navigate. Both URL decisions compare origins, meaning scheme, host and port together,
 * against the portal's list. Windows also admit the opener's origin, and navigation also admits
 * origins the app has loaded.
 */
#include "host/webview/window_policy.h"

#include "host/webview/navigation_guard.h"

#include <gtest/gtest.h>

namespace {

using host::WindowPlace;

TEST(WindowPolicy, PortalAndWrittenWindowsAreTheAppsOtherSitesGoOutsideTheRestIsRefused) {
  const std::vector<std::string> portal{"https://hrms.example", "https://sso.example"};
  // A default port equals none, so SSO.example:443 matches the portal's entry. Port 8443 or plain
  // http on a portal host is a different origin and goes to the desktop browser.
  const struct {
    const char* url;
    const char* openerOrigin;
    WindowPlace expected;
  } cases[] = {
      {"", "https://hrms.example", WindowPlace::kAppWindow},
      {"about:blank", "https://hrms.example", WindowPlace::kAppWindow},
      {"https://hrms.example/tavrin/slip.php?id=4", "https://hrms.example",
       WindowPlace::kAppWindow},
      {"HTTPS://SSO.example:443/login", "https://hrms.example", WindowPlace::kAppWindow},
      // The opener's own origin, though not the portal's (a page the portal links to).
      {"https://127.0.0.1:8443/page.html", "https://127.0.0.1:8443", WindowPlace::kAppWindow},
      {"https://hrms.example:8443/", "https://hrms.example", WindowPlace::kDesktopBrowser},
      {"http://hrms.example/", "https://hrms.example", WindowPlace::kDesktopBrowser},
      {"https://news.example/", "https://hrms.example", WindowPlace::kDesktopBrowser},
      {"javascript:alert(1)", "https://hrms.example", WindowPlace::kRefused},
      {"file:///etc/passwd", "https://hrms.example", WindowPlace::kRefused},
      {"data:text/html,hi", "https://hrms.example", WindowPlace::kRefused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::placeForWindow(c.url, c.openerOrigin, portal), c.expected) << c.url;
  }
}

TEST(WindowPolicy, FeaturesGiveWholeSizesAndPlacesAtLeastABrowsersMinimum) {
  // The height of 50 is raised to 100, while 1e3 is not a whole number and leaves top unset. The
  // number 7 is skipped, and the later width=x does not erase the 420 already read.
  const host::WindowFeatures parsed = host::parseWindowFeatures(host::Json::array(
      {"width=420", "height=50", "left=-20", "top=1e3", "resizable", 7, "width=x"}));
  EXPECT_EQ(parsed.width, 420);
  EXPECT_EQ(parsed.height, 100);
  EXPECT_EQ(parsed.left, -20);
  EXPECT_EQ(parsed.top, std::nullopt);
  // A null value instead of an array gives no sizes and does not fail.
  EXPECT_EQ(host::parseWindowFeatures(host::Json()).width, std::nullopt);
}

TEST(NavigationPolicy, TheMainFrameGoesOnlyWhereThePortalOrTheAppLeads) {
  const std::vector<std::string> portal = {"https://portal.example", "https://sso.example:8443"};
  const std::set<std::string> loaded = {"http://127.0.0.1:8080"};
  // Matching text is not enough: portal.example.evil.test begins with a portal host and another
  // URL carries the portal in its query, yet both are refused.
  const struct {
    const char* url;
    bool may;
  } cases[] = {
      {"https://portal.example/tavrin/login.php", true},
      {"https://PORTAL.example:443/x", true},
      {"https://sso.example:8443/authorize?x=1", true},
      {"http://127.0.0.1:8080/page.html", true},  // the app loaded it
      {"http://portal.example/", false},          // another scheme is another origin
      {"https://sso.example/", false},            // another port too
      {"https://portal.example.evil.test/", false},
      {"https://evil.test/?https://portal.example", false},
      {"not a url", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::mainFrameMayGo(c.url, portal, loaded), c.may) << c.url;
  // An empty portal list lifts the restriction, even with no loaded origins.
  EXPECT_TRUE(host::mainFrameMayGo("https://anywhere.test/", {}, {}));  // no portal set
}

}  // namespace
