#pragma once

// The few keys the window keeps for itself, as a browser window does: history, reload, page
// zoom, full screen, print and paste. Every other key belongs to the page. Pure.

#include <Qt>

#include <optional>
#include <span>

namespace webview {

enum class WindowShortcut {
  back,              // Alt+Left
  reload,            // F5, Ctrl+R
  zoomIn,            // Ctrl+plus, Ctrl+=, Ctrl+keypad plus
  zoomOut,           // Ctrl+minus, Ctrl+keypad minus
  zoomReset,         // Ctrl+0
  toggleFullScreen,  // F11
  print,             // Ctrl+P
  paste,             // Ctrl+V, Shift+Insert
};

// The window's shortcut for a key press, or none when the key is the page's. Modifiers must
// match exactly (the keypad flag aside), so AltGr combinations, which some systems report as
// Ctrl+Alt, always reach the page.
std::optional<WindowShortcut> windowShortcutFor(int qtKey, Qt::KeyboardModifiers modifiers);

// Whether holding the key repeats the shortcut (zoom does; toggling full screen does not).
bool repeatsWhenHeld(WindowShortcut shortcut);

// The page zoom levels a browser steps through, as factors (0.25 = 25 %).
std::span<const double> zoomLevels();

enum class ZoomDirection { in, out };

// The next zoom level from `current` (any factor, not only a level): the nearest level beyond
// it, or the last level when there is none further.
double nextZoomLevel(double current, ZoomDirection direction);

}  // namespace webview
