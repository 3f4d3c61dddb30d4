#pragma once

// Scripts the host puts into every document of its pages, and the expressions it evaluates.
// The JavaScript lives in host/webview/page_scripts/ (one .js file each, with a comment saying
// what it does, in which world and which frames), embedded at build time; the functions here
// fill in its placeholders.
//
// The main-world script gives trusted pages window.tavrinPortal.postMessage, reports element
// full screen, and makes permission requests wait for the host's decision before the browser
// (whose own answer is the floor) sees them. It also passes on what the user's copy and cut put
// on the clipboard (the headless browser's clipboard is its own) and turns window.print() into
// a printout. It takes the host's bindings off the global object before page scripts run, so
// pages cannot call them directly.
//
// The isolated-world script works beside the page without being reachable from it: the cursor
// probe, title changes, the in-page <select> style, a small calendar for date fields (the
// engine's own pop-ups never appear in screencast frames; with inPagePopups false, for a page
// shown through a display, the engine's own open), pasting from the system clipboard, and the
// presses each frame has handled (frames of other sites have that part alone).

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct PageBindingNames {
  std::string message;          // payload: JSON text of the posted value
  std::string fullScreen;       // payload: "true" / "false"
  std::string permission;       // payload: {"id": int, "kinds": [text]}
  std::string permissionReply;  // main-world function the host calls with the request id
  std::string title;      // isolated world; payload: the document's title (headless reports none)
  std::string clipboard;  // payload: the text a copy or cut in the page put on the clipboard
  std::string print;      // payload: empty; the page called window.print()
  // payload: the address of a link to another program (mailto:, tel:, ...) the user clicked
  std::string externalLink;
  // payload: empty; the user asked for the page menu and the page left it to the app
  std::string contextMenu;
  // isolated world, every frame; payload: "focus" or "blur" (the frame's window took or lost the
  // focus), "press" (the frame has handled a press of a mouse button)
  std::string focusReport;
};

// The most text a copy in the page hands to the system clipboard (UTF-16 units in the page,
// bytes in the host).
inline constexpr std::size_t kMaxClipboardText = 1 << 20;

// Fresh random names, so that pages cannot guess them.
PageBindingNames makePageBindingNames();

inline constexpr const char* kHostWorldName = "tavrin-host";

std::string mainWorldScript(const PageBindingNames& names,
                            const std::vector<std::string>& trustedOrigins);
std::string isolatedWorldScript(const PageBindingNames& names, bool inPagePopups = true);
// The isolated world of each frame of another site.
std::string frameWorldScript(const PageBindingNames& names);

// Evaluated in the isolated world: the CSS cursor keyword at a viewport position, with "auto"
// resolved the way the browser resolves it.
std::string cursorProbeExpression(double x, double y);

// Evaluated in the isolated world of the main frame: offers `text` to the focused element as a
// paste ("paste" event with the text); true when the page let the paste go ahead, so the host
// inserts the text.
std::string pasteExpression(const std::string& text);

// Evaluated in the isolated world of the main frame, with a user gesture: one editing command
// (protocol::edit_command) on the page's focus or selection.
std::string editCommandExpression(const std::string& command);

// Evaluated in the main world of the requesting frame: lets the page's request go on to the
// browser, after the host has set the browser's answer.
std::string permissionReplyExpression(const PageBindingNames& names, long long requestId,
                                      bool granted);

// How the functions above fill in a script's placeholders. A placeholder is __NAME__, NAME
// being capital letters and digits in words joined by single underscores (__MAX_TEXT__); every
// occurrence gets its value, and values are put in as they are (never searched for
// placeholders themselves). Throws std::logic_error when the script holds a placeholder that
// has no value, or a value is given for a placeholder the script does not hold.
struct PlaceholderValue {
  std::string_view placeholder;  // with its underscores: "__MAX_TEXT__"
  std::string value;             // JavaScript source text: a literal, a number, true, ...
};
std::string fillPlaceholders(std::string_view script,
                             std::initializer_list<PlaceholderValue> values);

}  // namespace host
