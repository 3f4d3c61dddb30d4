#include "webview/src/surface/window_shortcuts.h"

#include <array>

namespace webview {

namespace {

constexpr std::array<double, 17> kZoomLevels{0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                             1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};

// A factor this close to a level is on it: factors come back from arithmetic and clamping.
constexpr double kSameLevel = 1e-6;

}  // namespace

std::optional<WindowShortcut> windowShortcutFor(int qtKey, Qt::KeyboardModifiers modifiers) {
  // The keypad flag only says where the key is; keypad plus zooms like plus.
  const Qt::KeyboardModifiers held = modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
  const bool none = held == Qt::NoModifier;
  const bool control = held == Qt::ControlModifier;
  // Plus needs Shift on many layouts, and Ctrl+Shift+V is the usual plain-text paste.
  const bool controlMaybeShift = control || held == (Qt::ControlModifier | Qt::ShiftModifier);
  switch (qtKey) {
    case Qt::Key_Left:
      if (held == Qt::AltModifier) return WindowShortcut::back;
      break;
    case Qt::Key_F5:
      if (none) return WindowShortcut::reload;
      break;
    case Qt::Key_R:
      if (control) return WindowShortcut::reload;
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      if (controlMaybeShift) return WindowShortcut::zoomIn;
      break;
    case Qt::Key_Minus:
      if (control) return WindowShortcut::zoomOut;
      break;
    case Qt::Key_0:
      if (control) return WindowShortcut::zoomReset;
      break;
    case Qt::Key_F11:
      if (none) return WindowShortcut::toggleFullScreen;
      break;
    case Qt::Key_P:
      if (control) return WindowShortcut::print;
      break;
    case Qt::Key_V:
      if (controlMaybeShift) return WindowShortcut::paste;
      break;
    case Qt::Key_Insert:
      if (held == Qt::ShiftModifier) return WindowShortcut::paste;
      break;
    default:
      break;
  }
  return std::nullopt;
}

bool repeatsWhenHeld(WindowShortcut shortcut) {
  return shortcut == WindowShortcut::zoomIn || shortcut == WindowShortcut::zoomOut;
}

std::span<const double> zoomLevels() { return kZoomLevels; }

double nextZoomLevel(double current, ZoomDirection direction) {
  if (direction == ZoomDirection::in) {
    for (double level : kZoomLevels) {
      if (level > current + kSameLevel) return level;
    }
    return kZoomLevels.back();
  }
  for (auto level = kZoomLevels.rbegin(); level != kZoomLevels.rend(); ++level) {
    if (*level < current - kSameLevel) return *level;
  }
  return kZoomLevels.front();
}

}  // namespace webview
