#pragma once

// The browser UI channel: what a desktop browser shows outside its pages (script dialogs, file
// choosers, sign-in prompts, downloads, the clipboard, printouts). The host asks; the host
// process's window answers with native dialogs. One channel for the whole process; every call
// from the host names the view it is about with "textureId".

namespace protocol::browser_ui {

inline constexpr const char* kChannelName = "tavrin.portal/browser-ui";

namespace method {
// --- host -> UI ---
// A script dialog of the page; it waits until this is answered.
// {"textureId": int, "type": dialog_type, "message": text, "defaultPrompt": text (prompt only),
//  "url": text (the page's), "offerSuppression": bool (the page's origin opened another dialog
//  in the last few minutes: offer to stop its dialogs)}
// -> {"accept": bool, "promptText": text, "suppress": bool}. Any other answer, an error or a
// missing handler counts as cancel (an alert as accepted); "suppress" makes the host answer the
// origin's further dialogs that way without asking, across reloads, for as long as the view
// lives.
inline constexpr const char* kScriptDialog = "scriptDialog";
// A file input was clicked. {"textureId": int, "multiple": bool, "accept": [text] (the input's
// accept list as written, e.g. ".pdf", "image/*"; empty: any file)}
// -> [text] absolute paths of existing regular files; empty or anything else: cancelled.
inline constexpr const char* kChooseFiles = "chooseFiles";
// A server or proxy asks for HTTP authentication: for the main frame's document, the portal's
// own requests or a proxy only, one at a time.
// {"textureId": int, "url": text, "origin": text, "scheme": text ("basic", "digest", "ntlm",
//  "negotiate"), "realm": text, "isProxy": bool, "offerSuppression": bool (the origin asked a
//  few minutes ago: offer to stop its sign-in prompts)}
// -> {"username": text, "password": text, "suppress": bool (optional)}, or null (cancelled: the
// page shows the server's answer), or {"suppress": true} (cancelled, and the host cancels the
// origin's further challenges without asking, for as long as the view lives). The password is
// never logged or kept by either side.
inline constexpr const char* kAuthenticate = "authenticate";
// The page opened a window onto another origin, or the user clicked a mailto: link. The UI asks
// the user and, if they agree, opens the URL (http or https only) in the desktop's default
// browser, or the mailto: address in its mail program.
// {"textureId": int, "url": text} -> bool (opened)
inline constexpr const char* kOpenExternal = "openExternal";
// Downloads. {"textureId": int, "id": text, "fileName": text (the final name in the download
// folder), "url": text, "totalBytes": int (0: unknown)} -> null
inline constexpr const char* kDownloadStarted = "downloadStarted";
// {"id": text, "receivedBytes": int, "totalBytes": int} -> null
inline constexpr const char* kDownloadProgress = "downloadProgress";
// {"id": text, "state": download_state, "path": text (absolute, completed only; empty
//  otherwise), "message": text (why it failed; empty otherwise)} -> null
inline constexpr const char* kDownloadFinished = "downloadFinished";
// Text the page copied or cut. {"textureId": int, "text": text} -> null
inline constexpr const char* kClipboardWrite = "clipboardWrite";
// A printout of the page is ready: a PDF readable by this user only, which the UI opens in the
// system's PDF viewer. {"textureId": int, "path": text} -> null
inline constexpr const char* kOpenPrintout = "openPrintout";
// A page of a view opened a window the portal shows itself (its own origin, an allowed origin, or
// a script-written about:blank window): a new view, ready for a controller on its own instance
// and event channels (protocol::instanceChannelName / eventChannelName of "textureId"). The UI
// shows it as a plain window above the main one, sized and placed as the page asked where it
// asked (each of "width", "height", "left", "top" is an int in logical pixels, or null), sends
// it "setSize" like any surface, and closes it on "windowClosed".
// {"textureId": int, "openerTextureId": int, "url": text, "width": int|null, "height": int|null,
//  "left": int|null, "top": int|null} -> null
inline constexpr const char* kWindowOpened = "windowOpened";
// A window view ended: its page called window.close(), the user's close went through, its opener
// closed, or its browser went away. The UI closes the window; its channels answer no more.
// {"textureId": int} -> null
inline constexpr const char* kWindowClosed = "windowClosed";

// --- UI -> host ---
// {"id": text} -> null; an unknown or finished id is no error.
inline constexpr const char* kCancelDownload = "cancelDownload";
// The user closed a window view's window. The page is asked first, as a browser would ("Leave
// site?" comes as a "beforeunload" script dialog); "windowClosed" follows if it goes.
// {"textureId": int} -> null; an unknown id is no error.
inline constexpr const char* kCloseWindow = "closeWindow";
}  // namespace method

namespace dialog_type {
inline constexpr const char* kAlert = "alert";
inline constexpr const char* kConfirm = "confirm";
inline constexpr const char* kPrompt = "prompt";
inline constexpr const char* kBeforeUnload = "beforeunload";
}  // namespace dialog_type

namespace download_state {
inline constexpr const char* kCompleted = "completed";
inline constexpr const char* kCanceled = "canceled";
inline constexpr const char* kFailed = "failed";
}  // namespace download_state

}  // namespace protocol::browser_ui
