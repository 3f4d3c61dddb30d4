// What of the app's environment reaches the browser and Xvfb.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/process/child_environment.h"

namespace host {
namespace {

TEST(ChildEnvironment, PassesTheSessionAndKeepsOutWhatChangesLoadingTlsOrProgramLookup) {
  struct Case {
    const char* name;
    bool passes;
  } cases[] = {
      // The session: display, locale, folders, fonts, input method, accessibility, time zone.
      {"DISPLAY", true},
      {"XAUTHORITY", true},
      {"LANG", true},
      {"LANGUAGE", true},
      {"LC_ALL", true},
      {"LC_TIME", true},
      {"HOME", true},
      {"XDG_RUNTIME_DIR", true},
      {"XDG_CONFIG_HOME", true},
      {"XDG_CACHE_HOME", true},
      {"XDG_DATA_HOME", true},
      {"XDG_CURRENT_DESKTOP", true},
      {"FONTCONFIG_FILE", true},
      {"GTK_IM_MODULE", true},
      {"QT_IM_MODULE", true},
      {"XMODIFIERS", true},
      {"AT_SPI_BUS_ADDRESS", true},
      {"DBUS_SESSION_BUS_ADDRESS", true},
      {"TZ", true},
      // The session's proxy (see child_environment.cpp for why).
      {"https_proxy", true},
      {"NO_PROXY", true},
      // Code loading, TLS secrets, program lookup, and anything else.
      {"LD_PRELOAD", false},
      {"LD_LIBRARY_PATH", false},
      {"LD_AUDIT", false},
      {"SSLKEYLOGFILE", false},
      {"PATH", false},
      {"GTK_PATH", false},
      {"GTK_MODULES", false},
      {"CHROME_DEVEL_SANDBOX", false},
      {"GOOGLE_API_KEY", false},
      {"MALLOC_CHECK_", false},
      // Prefixes alone are no names, and a name merely containing an allowed one is not it.
      {"LC_", false},
      {"XDG_", false},
      {"MY_DISPLAY", false},
      {"HOMER", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(passesToChild(c.name), c.passes) << c.name;
  }
}

TEST(ChildEnvironment, FixesPathAndLetsTheCallerOverride) {
  const char* inherited[] = {"HOME=/home/u",
                             "LD_PRELOAD=/tmp/hook.so",
                             "PATH=/tmp/evil:/usr/bin",
                             "DISPLAY=:0",
                             "malformed",
                             "SSLKEYLOGFILE=/tmp/keys",
                             nullptr};
  EXPECT_EQ(childEnvironment(inherited, {}),
            (std::vector<std::string>{"HOME=/home/u", "DISPLAY=:0", "PATH=/usr/bin:/bin"}));
  // A private display replaces the session's; the override may name what would not pass.
  EXPECT_EQ(childEnvironment(inherited, {"DISPLAY=:7", "XAUTHORITY=/run/a"}),
            (std::vector<std::string>{"HOME=/home/u", "PATH=/usr/bin:/bin", "DISPLAY=:7",
                                      "XAUTHORITY=/run/a"}));
}

}  // namespace
}  // namespace host
