#pragma once

// The context menu over the page: Cut, Copy, Paste, Select all, then Back and Reload, each
// acting on the page through the controller. Private to the surface.

class QMenu;
class QWidget;

namespace webview {

class WebviewController;

// A new menu, child of `surface`, that deletes itself when it closes. Back is disabled when the
// last history event said there is nothing to go back to, Paste when the clipboard has no text.
QMenu* createPageMenu(QWidget* surface, WebviewController& controller);

// Pastes the system clipboard's text into the page; an empty clipboard pastes nothing.
void pasteClipboardText(WebviewController& controller);

}  // namespace webview
