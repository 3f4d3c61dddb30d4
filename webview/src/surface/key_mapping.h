#pragma once

// Qt key events as the page's keyboard events: DOM key, DOM code, text, modifiers and the
// Windows virtual-key code. Pure.

#include <QString>
#include <Qt>

#include <cstdint>
#include <optional>

#include "webview/src/webview_controller.h"

namespace webview {

// What the surface reads from a QKeyEvent.
struct KeyInput {
  bool isDown = true;
  int qtKey = 0;  // Qt::Key
  Qt::KeyboardModifiers modifiers;
  QString text;
  bool autoRepeat = false;
  // The XKB keycode of the physical key (X11 and Wayland), when the platform gives one.
  std::optional<std::uint32_t> xkbKeycode;
};

KeyEventArgs keyEventFor(const KeyInput& input);

// protocol::kModifier* bits for Qt's modifiers.
int keyModifiersFor(Qt::KeyboardModifiers modifiers);

}  // namespace webview
