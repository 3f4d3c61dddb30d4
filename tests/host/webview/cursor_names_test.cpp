/*
 * Checks the translation of CSS cursor keywords into the names listed in kCursorNames. One test
 * runs the standard keywords through cursorNameForCss and compares the results with the list as a
 * whole; the other pins single results, including prefixed, unknown and empty input.
 */
#include "host/webview/cursor_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace host {
namespace {

TEST(CursorNames, EveryCssCursorMapsToAKnownName) {
  const char* cssCursors[] = {
      "none",         "default",    "pointer",    "not-allowed",   "wait",        "progress",
      "context-menu", "help",       "text",       "vertical-text", "cell",        "crosshair",
      "move",         "grab",       "grabbing",   "no-drop",       "alias",       "copy",
      "all-scroll",   "ew-resize",  "ns-resize",  "nwse-resize",   "nesw-resize", "n-resize",
      "s-resize",     "w-resize",   "e-resize",   "nw-resize",     "ne-resize",   "sw-resize",
      "se-resize",    "col-resize", "row-resize", "zoom-in",       "zoom-out"};
  std::set<std::string_view> produced;
  for (const char* css : cssCursors) {
    const std::string_view name = cursorNameForCss(css);
    EXPECT_NE(std::find(kCursorNames.begin(), kCursorNames.end(), name), kCursorNames.end())
        << css << " -> " << name;
    // The set merges equal names, so two keywords sharing one would leave it smaller than the 35
    // inputs.
    produced.insert(name);
  }
  // Each CSS cursor has its own name: only "disappearing" has no CSS counterpart.
  EXPECT_EQ(produced.size(), std::size(cssCursors));
  EXPECT_EQ(kCursorNames.size(), 36u);
  // A name listed twice would pass the size check above but shrink this set.
  EXPECT_EQ(std::set<std::string_view>(kCursorNames.begin(), kCursorNames.end()).size(), 36u);
}

// A "-webkit-" prefix is dropped before the lookup, so "-webkit-grab" gives "grab". Matching is
// case-sensitive, and whatever is left unmatched, even nothing, falls back to "basic".
TEST(CursorNames, MapsSpellingsTheBrowserReports) {
  const struct {
    const char* css;
    const char* name;
  } cases[] = {
      {"pointer", "click"},
      {"default", "basic"},
      {"text", "text"},
      {"crosshair", "precise"},
      {"nwse-resize", "resizeUpLeftDownRight"},
      {"-webkit-grab", "grab"},
      {"-webkit-zoom-out", "zoomOut"},
      {"hand", "click"},
      {"auto", "basic"},
      {"url(x.png)", "basic"},
      {"", "basic"},
      {"-webkit-", "basic"},
      {"POINTER", "basic"},
  };
  for (const auto& c : cases) EXPECT_EQ(cursorNameForCss(c.css), c.name) << c.css;
}

}  // namespace
}  // namespace host
