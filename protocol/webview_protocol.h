#pragma once

// The channel protocol between the web view controller (UI side) and the web view host.
// Shared by both sides so that names cannot drift apart.

#include <cstdint>
#include <string>

namespace protocol {

// Control channel: carries "initialize" only. The instance channel of texture N is
// "<base>/N" and its event channel "<base>/N/events".
inline constexpr const char* kBaseChannelName = "tavrin.portal/webview";

inline std::string instanceChannelName(std::int64_t textureId) {
  return std::string(kBaseChannelName) + "/" + std::to_string(textureId);
}
inline std::string eventChannelName(std::int64_t textureId) {
  return instanceChannelName(textureId) + "/events";
}

namespace method {
// control channel; reply {"textureId": int}
inline constexpr const char* kInitialize = "initialize";
// instance channel, UI -> host
inline constexpr const char* kLoadUrl = "loadUrl";            // text
inline constexpr const char* kReload = "reload";              // null
inline constexpr const char* kGoBack = "goBack";              // null
inline constexpr const char* kSetSize = "setSize";            // [w, h, scale] doubles
inline constexpr const char* kSetCursorPos = "setCursorPos";  // [x, y] doubles
inline constexpr const char* kSetPointerUpdate =
    "setPointerUpdate";  // [id, kind, x, y, size, pressure]
inline constexpr const char* kSetPointerButton =
    "setPointerButton";                                           // {"button": int, "isDown": bool}
inline constexpr const char* kSetScrollDelta = "setScrollDelta";  // [dx, dy] doubles
// Keyboard (our own): {"type": "keyDown"|"keyUp", "key": text (DOM key), "code": text (DOM
// code), "text": text (characters typed, may be empty), "modifiers": int (kModifier* bits),
// "autoRepeat": bool, "keyCode": int (Windows virtual-key code)}
inline constexpr const char* kKeyEvent = "keyEvent";
// Input-method preedit: {"text": text, "selectionStart": int, "selectionEnd": int}; an empty
// text ends the composition without inserting anything.
inline constexpr const char* kImeSetComposition = "imeSetComposition";
// Input-method commit or any text insertion that is not a key: {"text": text}
inline constexpr const char* kImeCommitText = "imeCommitText";
// Browser functions the window offers around the page (our own):
// Prints the page to a PDF and has the UI open it (browser UI "openPrintout"). Null.
inline constexpr const char* kPrint = "print";
// Inserts text from the system clipboard where the page's focus is, as a paste would (the page
// sees a "paste" event first and may handle it itself): {"text": text}
inline constexpr const char* kPaste = "paste";
// One editing command on the page's focus or selection: text, one of kEditCut, kEditCopy,
// kEditSelectAll. What copy and cut take reaches the UI as browser UI "clipboardWrite".
inline constexpr const char* kEditCommand = "editCommand";
// Files dragged from the desktop over the surface: {"type": kDrag* text, "x": double,
// "y": double (logical pixels), "files": [text (absolute paths)], "modifiers": int}
inline constexpr const char* kDragEvent = "dragEvent";
// Page zoom as a factor of the normal size (1.0 = 100 %): double; the host clamps it to
// [kMinZoom, kMaxZoom]. Layout, frames and input follow it like a browser's zoom.
inline constexpr const char* kSetZoom = "setZoom";
// Starts the browser again after the host gave up on it (kBrowserStateFailed). Null.
inline constexpr const char* kRestart = "restart";
// The user chose to wait for a page that is not responding (browser_state::kUnresponsive): the
// notice goes, and comes again should the page still not answer after another period. Null.
// ("reload" while it does not respond replaces the page, and its stuck renderer with it.)
inline constexpr const char* kWaitForPage = "waitForPage";
// instance channel, host -> UI; argument is a map describing the request; answer null = host
// default (deny)
inline constexpr const char* kPermissionRequested = "permissionRequested";
}  // namespace method

namespace key_type {
inline constexpr const char* kKeyDown = "keyDown";
inline constexpr const char* kKeyUp = "keyUp";
}  // namespace key_type

namespace edit_command {
inline constexpr const char* kCut = "cut";
inline constexpr const char* kCopy = "copy";
inline constexpr const char* kSelectAll = "selectAll";
}  // namespace edit_command

namespace drag_type {
inline constexpr const char* kEnter = "enter";
inline constexpr const char* kOver = "over";
inline constexpr const char* kDrop = "drop";
inline constexpr const char* kLeave = "leave";
}  // namespace drag_type

inline constexpr double kMinZoom = 0.25;
inline constexpr double kMaxZoom = 5.0;

// Modifier bits of "keyEvent" and "dragEvent".
inline constexpr int kModifierAlt = 1;
inline constexpr int kModifierControl = 2;
inline constexpr int kModifierMeta = 4;
inline constexpr int kModifierShift = 8;

// Touch phases of "setPointerUpdate" (positions of WebviewPointerEventKind). 6 is our own: the
// toolkit abandoned the contact; the host cancels the touch in the page.
inline constexpr std::int64_t kPointerDown = 1;
inline constexpr std::int64_t kPointerUp = 4;
inline constexpr std::int64_t kPointerUpdate = 5;
inline constexpr std::int64_t kPointerCancel = 6;

namespace event {
// Event channel messages are maps {"type": text, "value": ...}.
inline constexpr const char* kUrlChanged = "urlChanged";                    // text
inline constexpr const char* kOnLoadError = "onLoadError";                  // int (WebErrorStatus)
inline constexpr const char* kLoadingStateChanged = "loadingStateChanged";  // int (LoadingState)
inline constexpr const char* kHistoryChanged = "historyChanged";  // {"canGoBack","canGoForward"}
inline constexpr const char* kSecurityStateChanged = "securityStateChanged";  // text
inline constexpr const char* kTitleChanged = "titleChanged";                  // text
inline constexpr const char* kCursorChanged = "cursorChanged";                // text (cursor name)
inline constexpr const char* kWebMessageReceived = "webMessageReceived";      // JSON text
inline constexpr const char* kContainsFullScreenElementChanged =
    "containsFullScreenElementChanged";  // bool
// Our own: the browser behind the view (text, one of browser_state). "recovering" while the
// host starts what crashed again (the page then reloads its last URL, reported as usual by
// loading, then completed or a load error); "failed" when it keeps crashing and the host gave
// up until "restart"; "unresponsive" when the page's renderer has not answered for a while
// (the page is still there: "waitForPage" or "reload"); "running" once the view works again.
inline constexpr const char* kBrowserStateChanged = "browserStateChanged";
// Our own: the user asked for the page menu (right button or Menu key) and the page left it to
// the app (null). The UI opens its menu where the user asked, once the button is released.
inline constexpr const char* kContextMenuRequested = "contextMenuRequested";
}  // namespace event

namespace browser_state {
inline constexpr const char* kRunning = "running";
inline constexpr const char* kRecovering = "recovering";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kUnresponsive = "unresponsive";
}  // namespace browser_state

// Error codes of the host's replies (the message says more).
namespace error_code {
inline constexpr const char* kBrowserUnavailable = "browser-unavailable";  // cannot start it
inline constexpr const char* kBrowserClosed = "browser-closed";  // it went away, or the view did
inline constexpr const char* kInvalidUrl = "invalid-url";        // loadUrl refused the URL
inline constexpr const char* kBadArguments = "bad-arguments";    // wrong argument shape
inline constexpr const char* kBrowserError = "browser-error";    // the browser refused a command
}  // namespace error_code

}  // namespace protocol
