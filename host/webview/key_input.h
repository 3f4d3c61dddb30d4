#pragma once

// Keyboard and input-method commands from the UI side as Input.* DevTools parameters. Pure.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "messaging/value.h"

namespace host {

// "keyEvent" -> Input.dispatchKeyEvent. A key down with text becomes "keyDown" (the page gets
// keydown, keypress and the text input); without text "rawKeyDown". Throws ArgumentError.
nlohmann::json keyEventToDevTools(const messaging::Value& arguments);

// The modifiers a "keyEvent" leaves held (for mouse events that follow). Throws ArgumentError.
int modifiersOf(const messaging::Value& arguments);

// "imeSetComposition" -> Input.imeSetComposition. Throws ArgumentError.
nlohmann::json compositionToDevTools(const messaging::Value& arguments);
// "imeCommitText" -> Input.insertText. Throws ArgumentError.
nlohmann::json commitTextToDevTools(const messaging::Value& arguments);

// The text a key inserts, as the browser wants it: Enter is "\r" (it submits forms through
// keypress); other control characters (Tab, Backspace, Escape, Ctrl+letter codes) insert
// nothing; with Ctrl or Meta held (and not Alt, which AltGr layouts combine with Ctrl) a key
// is a shortcut and inserts nothing.
std::string insertedText(std::string_view key, std::string_view text, int modifiers);

// Windows virtual-key code from the DOM code (or key) when the UI sent none; 0 if unknown.
int virtualKeyCodeFor(std::string_view code, std::string_view key);

// Editing commands for Meta (Command) shortcuts, which Linux key bindings do not know:
// Meta+A/C/V/X/Z and Meta+Shift+Z. Empty for everything else, Ctrl shortcuts included (the
// browser handles those itself).
nlohmann::json editingCommandsFor(std::string_view code, int modifiers);

// Whether a "keyEvent" is the press of a copy or cut as the browser takes it: Ctrl+C, Ctrl+X,
// Ctrl+Insert, Shift+Delete, Meta+C, Meta+X, or a keyboard's own Copy and Cut keys. Throws
// ArgumentError.
bool copiesOrCuts(const messaging::Value& arguments);

}  // namespace host
