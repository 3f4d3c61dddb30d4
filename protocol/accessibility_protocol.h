#pragma once

// The page's accessibility tree between the web view host and the UI: methods on a view's
// instance channel and the event on its event channel (webview_protocol.h names both
// channels). The host follows the page's tree only while the UI asks it to, so that a desktop
// without assistive technology pays nothing.

#include <cstdint>

namespace protocol {

namespace method {
// UI -> host: bool. true: the host sends the whole tree, then its changes, as
// event::kAccessibilityChanged; false: it stops following the page.
inline constexpr const char* kSetAccessibilityActive = "setAccessibilityActive";
// UI -> host: {"id": int (a node's id), "action": text (accessibility_action), "value": text
// (setValue), "start": int, "end": int (setSelection, UTF-16 offsets in the field's value)}.
// Fails with bad-arguments for a node the host does not know (any more).
inline constexpr const char* kAccessibilityAction = "accessibilityAction";
}  // namespace method

namespace accessibility_action {
inline constexpr const char* kPress = "press";  // links, buttons, checkboxes, options
inline constexpr const char* kFocus = "focus";
inline constexpr const char* kSetValue = "setValue";  // a text field's or a select's value
inline constexpr const char* kSetSelection = "setSelection";
inline constexpr const char* kScrollIntoView = "scrollIntoView";
}  // namespace accessibility_action

namespace event {
// host -> UI: {"reset": bool (a new document: forget every node first), "root": int,
// "focus": int (the focused node, 0 for none), "nodes": [node], "removed": [int]}. A node is
// {"id": int, "role": text (the engine's role name: "button", "textbox", "heading",
// "StaticText", ...), "name": text, "description": text, "value": text, "states": int
// (accessibility_state bits), "level": int (headings; 0 otherwise), "children": [int] (in
// order), "bounds": [x, y, width, height] (CSS pixels from the viewport's top left corner; all 0
// when it has no box), "selection": [start, end] (a text field's selection, the caret where
// they are equal, in UTF-16 offsets of its value; [-1, -1] when not known), "range": [min, max]
// (a slider's, a progress bar's or a spin button's; [0, 0] for none; "value" holds the
// number)}. Nodes not listed are
// unchanged; "removed" lists the nodes that left the tree. The page's frames of other sites are
// in the tree: a frame's document is the last child of its owner element's node (role "Iframe"),
// its ids are the page's as any node's (unique across the page's documents), its bounds are in
// the page's viewport, and "focus" is the frame's focused node while its owner has the page's
// focus.
inline constexpr const char* kAccessibilityChanged = "accessibilityChanged";
}  // namespace event

namespace accessibility_state {
inline constexpr std::int64_t kFocusable = 1 << 0;
inline constexpr std::int64_t kFocused = 1 << 1;
inline constexpr std::int64_t kChecked = 1 << 2;
inline constexpr std::int64_t kMixed = 1 << 3;  // a tri-state checkbox between on and off
inline constexpr std::int64_t kExpanded = 1 << 4;
inline constexpr std::int64_t kCollapsed = 1 << 5;
inline constexpr std::int64_t kDisabled = 1 << 6;
inline constexpr std::int64_t kRequired = 1 << 7;
inline constexpr std::int64_t kInvalid = 1 << 8;
inline constexpr std::int64_t kSelected = 1 << 9;
inline constexpr std::int64_t kEditable = 1 << 10;
inline constexpr std::int64_t kReadOnly = 1 << 11;
inline constexpr std::int64_t kMultiLine = 1 << 12;
inline constexpr std::int64_t kPressed = 1 << 13;  // a toggle button that is on
inline constexpr std::int64_t kMultiSelectable = 1 << 14;
inline constexpr std::int64_t kHasPopup = 1 << 15;
inline constexpr std::int64_t kBusy = 1 << 16;
inline constexpr std::int64_t kModal = 1 << 17;
inline constexpr std::int64_t kCheckable = 1 << 18;  // checked or not is meaningful
inline constexpr std::int64_t kVisited = 1 << 19;
inline constexpr std::int64_t kOffscreen = 1 << 20;
}  // namespace accessibility_state

}  // namespace protocol
