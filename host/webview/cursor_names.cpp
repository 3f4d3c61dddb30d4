/*
 * Translates a CSS cursor keyword into a cursor name of the UI side by a linear search through a
 * compile-time table. A keyword missing from the table gets a second search without its -webkit-
 * prefix, and one that still has no match falls back to "basic".
 */
#include "host/webview/cursor_names.h"

#include <utility>

namespace host {

namespace {

// The size must follow the rows: a surplus row does not compile, while a missing one leaves a pair
// of empty strings that an empty keyword would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kCssToName{{
    {"none", "none"},
    {"default", "basic"},
    {"pointer", "click"},
    {"not-allowed", "forbidden"},
    {"wait", "wait"},
    {"progress", "progress"},
    {"context-menu", "contextMenu"},
    {"help", "help"},
    {"text", "text"},
    {"vertical-text", "verticalText"},
    {"cell", "cell"},
    {"crosshair", "precise"},
    {"move", "move"},
    {"grab", "grab"},
    {"grabbing", "grabbing"},
    {"no-drop", "noDrop"},
    {"alias", "alias"},
    {"copy", "copy"},
    {"all-scroll", "allScroll"},
    {"ew-resize", "resizeLeftRight"},
    {"ns-resize", "resizeUpDown"},
    {"nwse-resize", "resizeUpLeftDownRight"},
    {"nesw-resize", "resizeUpRightDownLeft"},
    {"n-resize", "resizeUp"},
    {"s-resize", "resizeDown"},
    {"w-resize", "resizeLeft"},
    {"e-resize", "resizeRight"},
    {"nw-resize", "resizeUpLeft"},
    {"ne-resize", "resizeUpRight"},
    {"sw-resize", "resizeDownLeft"},
    {"se-resize", "resizeDownRight"},
    {"col-resize", "resizeColumn"},
    {"row-resize", "resizeRow"},
    {"zoom-in", "zoomIn"},
    {"zoom-out", "zoomOut"},
    // Legacy spelling that computed styles still report as written.
    {"hand", "click"},
}};

}  // namespace

// The match is case-sensitive. The returned view points at a string literal, so it stays valid
// after the call.
std::string_view cursorNameForCss(std::string_view cssKeyword) {
  constexpr std::string_view kWebkit = "-webkit-";
  for (const auto& [css, name] : kCssToName) {
    if (cssKeyword == css) return name;
  }
  // -webkit-grab, -webkit-grabbing and friends
  if (cssKeyword.starts_with(kWebkit)) {
    // "-webkit-zoom-in" becomes "zoom-in" here and gives "zoomIn".
    cssKeyword.remove_prefix(kWebkit.size());
    for (const auto& [css, name] : kCssToName) {
      if (cssKeyword == css) return name;
    }
  }
  return "basic";
}

}  // namespace host
