#pragma once

// The cursor names the UI side knows (the "cursorChanged" event), and the mapping from the CSS
// cursor keywords a page uses.

#include <array>
#include <string_view>

#include "protocol/cursor_names.h"

namespace host {

using protocol::kCursorNames;

// One resolved CSS cursor keyword ("pointer", "ew-resize", "-webkit-grab", ...; "auto" must be
// resolved by the caller) to a name of kCursorNames. Unknown keywords give "basic".
std::string_view cursorNameForCss(std::string_view cssKeyword);

}  // namespace host
