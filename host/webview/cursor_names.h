#pragma once

// The cursor names the UI side knows (the "cursorChanged" event), and the mapping from the CSS
// cursor keywords a page uses.

#include <array>
#include <string_view>

namespace host {

inline constexpr std::array<std::string_view, 36> kCursorNames{
    "none",
    "basic",
    "click",
    "forbidden",
    "wait",
    "progress",
    "contextMenu",
    "help",
    "text",
    "verticalText",
    "cell",
    "precise",
    "move",
    "grab",
    "grabbing",
    "noDrop",
    "alias",
    "copy",
    "disappearing",
    "allScroll",
    "resizeLeftRight",
    "resizeUpDown",
    "resizeUpLeftDownRight",
    "resizeUpRightDownLeft",
    "resizeUp",
    "resizeDown",
    "resizeLeft",
    "resizeRight",
    "resizeUpLeft",
    "resizeUpRight",
    "resizeDownLeft",
    "resizeDownRight",
    "resizeColumn",
    "resizeRow",
    "zoomIn",
    "zoomOut",
};

// One resolved CSS cursor keyword ("pointer", "ew-resize", "-webkit-grab", ...; "auto" must be
// resolved by the caller) to a name of kCursorNames. Unknown keywords give "basic".
std::string_view cursorNameForCss(std::string_view cssKeyword);

}  // namespace host
