/*
 * Checks the text of the JavaScript that the host puts into its pages, without running any of it.
 * The first tests pin down how fillPlaceholders replaces markers and when it throws; the later
 * ones build each script or expression and look for exact pieces of source in it. testNames
 * supplies the binding names, and hasPlaceholder confirms that no marker survived. As the
 * comparison is textual, spacing, key order and number format all matter.
 */
#include "host/webview/page_scripts.h"

#include <regex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace host {
namespace {

// What fillPlaceholders takes for a placeholder.
const std::regex kPlaceholder("__[A-Z][A-Z0-9]*(_[A-Z0-9]+)*__");

// Searches anywhere in the text. A binding name such as __tavrinTitle_t does not count, since a
// capital must follow the two leading underscores.
bool hasPlaceholder(const std::string& text) { return std::regex_search(text, kPlaceholder); }

PageBindingNames testNames() {
  // Filled in by position, so the order must follow the fields of PageBindingNames. The differing
  // endings let a test notice two names that were swapped.
  return {"__tavrinMessage_m",     "__tavrinFullScreen_f",
          "__tavrinPermission_p",  "__tavrinPermissionReply_r",
          "__tavrinTitle_t",       "__tavrinClipboard_c",
          "__tavrinPrint_p2",      "__tavrinExternalLink_x",
          "__tavrinContextMenu_k", "__tavrinFocus_d"};
}

TEST(PagePlaceholders, FillsEveryOccurrence) {
  EXPECT_EQ(fillPlaceholders("f(__A__, __B_2__, __A__)", {{"__A__", "1"}, {"__B_2__", "'b'"}}),
            "f(1, 'b', 1)");
  EXPECT_EQ(fillPlaceholders("no placeholders", {}), "no placeholders");
}

// __OTHER__ has no value and still causes no exception: only markers in the template have to be
// filled, not those a value brings along.
TEST(PagePlaceholders, PutsValuesInAsTheyAre) {
  // A value that looks like a placeholder (pasted text, say) is not filled again.
  EXPECT_EQ(fillPlaceholders("paste(__TEXT__)", {{"__TEXT__", "\"__TEXT__ __OTHER__\""}}),
            "paste(\"__TEXT__ __OTHER__\")");
}

TEST(PagePlaceholders, LeavesOtherUnderscoresAlone) {
  // Near misses of the pattern: __A_ lacks the second closing underscore, __1__ starts with a
  // digit, and __A_b__ has a small letter inside.
  const std::string text =
      "x.__proto__; globalThis.__tavrinPaste(); a__b; __A_; ___; __1__; __a__; __A_b__";
  EXPECT_EQ(fillPlaceholders(text, {}), text);
}

TEST(PagePlaceholders, FailsLoudlyOnAPlaceholderLeftUnfilled) {
  try {
    fillPlaceholders("const a = __A__; const b = __B__;", {{"__A__", "1"}});
    // FAIL returns from the test and does not throw a logic_error, so the handler below cannot
    // swallow it.
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("__B__"), std::string::npos) << e.what();
  }
}

TEST(PagePlaceholders, FailsLoudlyOnAValueForNoPlaceholder) {
  try {
    fillPlaceholders("const a = __A__;", {{"__A__", "1"}, {"__NOT_THERE__", "2"}});
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("__NOT_THERE__"), std::string::npos) << e.what();
  }
}

// Each script and expression, as the host makes it: every placeholder filled (fillPlaceholders
// throws otherwise), with the values in their places.
TEST(PageScripts, MainWorldScriptHasItsValues) {
  const std::string script =
      mainWorldScript(testNames(), {"https://hrms.tavrin.example", "http://127.0.0.1:8080"});
  EXPECT_FALSE(hasPlaceholder(script));
  EXPECT_EQ(script.rfind("(() => {", 0), 0u);
  EXPECT_EQ(script.substr(script.size() - 5), "})();");
  EXPECT_EQ(script.find("@include"), std::string::npos);
  // Compact JSON with the keys in alphabetical order. Matching the whole object also shows that
  // the title and focus names stay out of it; the isolated world script declares those.
  EXPECT_NE(script.find("const names = {\"clipboard\":\"__tavrinClipboard_c\","
                        "\"contextMenu\":\"__tavrinContextMenu_k\","
                        "\"externalLink\":\"__tavrinExternalLink_x\","
                        "\"fullScreen\":\"__tavrinFullScreen_f\","
                        "\"message\":\"__tavrinMessage_m\","
                        "\"permission\":\"__tavrinPermission_p\","
                        "\"permissionReply\":\"__tavrinPermissionReply_r\","
                        "\"print\":\"__tavrinPrint_p2\"};"),
            std::string::npos);
  EXPECT_NE(
      script.find("const trusted = [\"https://hrms.tavrin.example\",\"http://127.0.0.1:8080\"];"),
      std::string::npos);
  // Built from kMaxClipboardText so that the test follows the limit: text above it is cut from
  // index 0 up to the limit, shorter text passes whole.
  EXPECT_NE(
      script.find("text.length > " + std::to_string(kMaxClipboardText) +
                  " ? apply(sliceText, text, [0, " + std::to_string(kMaxClipboardText) + "])"),
      std::string::npos);
  // Every part is there.
  for (const char* part : {"DataTransfer.prototype", "'print'", "'tavrinPortal'",
                           "'fullscreenchange'", "names.permissionReply", "'requestPermission'"}) {
    EXPECT_NE(script.find(part), std::string::npos) << part;
  }
  EXPECT_NE(mainWorldScript(testNames(), {}).find("const trusted = [];"), std::string::npos);
}

TEST(PageScripts, IsolatedWorldScriptHasItsValues) {
  // Both settings, as the flag is written into the script as a bare true or false.
  for (const bool inPagePopups : {true, false}) {
    const std::string script = isolatedWorldScript(testNames(), inPagePopups);
    EXPECT_FALSE(hasPlaceholder(script));
    EXPECT_EQ(script.rfind("(() => {", 0), 0u);
    EXPECT_EQ(script.substr(script.size() - 5), "})();");
    EXPECT_EQ(script.find("@include"), std::string::npos);
    EXPECT_NE(script.find("const titleName = \"__tavrinTitle_t\";"), std::string::npos);
    EXPECT_NE(script.find("const focusName = \"__tavrinFocus_d\";"), std::string::npos);
    EXPECT_NE(
        script.find(inPagePopups ? "const inPagePopups = true;" : "const inPagePopups = false;"),
        std::string::npos);
    for (const char* part : {"titleToHost(title)", "base-select",
                             "globalThis.__tavrinCursorAt =", "tavrin-date-picker",
                             "globalThis.__tavrinPaste =", "report('press')"}) {
      EXPECT_NE(script.find(part), std::string::npos) << part;
    }
  }
}

TEST(PageScripts, FrameWorldScriptHasItsValues) {
  const std::string script = frameWorldScript(testNames());
  EXPECT_FALSE(hasPlaceholder(script));
  EXPECT_EQ(script.rfind("(() => {", 0), 0u);
  EXPECT_EQ(script.find("@include"), std::string::npos);
  EXPECT_NE(script.find("const focusName = \"__tavrinFocus_d\";"), std::string::npos);
  EXPECT_NE(script.find("report('press')"), std::string::npos);
}

TEST(PageScripts, Expressions) {
  // Coordinates get three fixed decimals, even 1e6, which comes out as 1000000.000 and not in
  // exponent form.
  EXPECT_EQ(cursorProbeExpression(12.5, 7), "globalThis.__tavrinCursorAt(12.500, 7.000)");
  EXPECT_EQ(cursorProbeExpression(-0.25, 1e6), "globalThis.__tavrinCursorAt(-0.250, 1000000.000)");
  // The text becomes a quoted literal: quotes and the newline are escaped, and the accented letter
  // turns into the six ASCII characters of its escape.
  EXPECT_EQ(pasteExpression("a \"b\"\n\u00e9 __TEXT__"),
            "globalThis.__tavrinPaste(\"a \\\"b\\\"\\n\\u00e9 __TEXT__\")");
  EXPECT_EQ(editCommandExpression("selectAll"), "document.execCommand(\"selectAll\")");
  EXPECT_EQ(permissionReplyExpression(testNames(), 42, true),
            "globalThis[\"__tavrinPermissionReply_r\"](42, true)");
  EXPECT_EQ(permissionReplyExpression(testNames(), 7, false),
            "globalThis[\"__tavrinPermissionReply_r\"](7, false)");
}

}  // namespace
}  // namespace host
