// The window's own keys and the zoom levels they step through, as pure decisions.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "webview/src/surface/window_shortcuts.h"

namespace surface_testing {
namespace {

using webview::WindowShortcut;
using webview::ZoomDirection;

constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kAlt = Qt::AltModifier;
constexpr auto kMeta = Qt::MetaModifier;
// Qt sets this flag for keys on the numeric keypad, so keypad plus has the same key code as the
// main plus and differs by modifier alone.
constexpr auto kKeypad = Qt::KeypadModifier;
// Stands for AltGr where the platform reports it as a modifier of its own; the table also covers
// the Ctrl+Alt form.
constexpr auto kGroup = Qt::GroupSwitchModifier;

struct ShortcutCase {
  const char* name;
  // A plain int rather than Qt::Key, so that a row can also give a bare character code such as
  // 0x20AC.
  int key;
  Qt::KeyboardModifiers modifiers;
  std::optional<WindowShortcut> expected;  // none: the key is the page's
};

// The rows pin down modifiers as well as keys. Adding the keypad flag keeps a shortcut
// (Ctrl+keypad 0 still resets the zoom) but does not make one (keypad plus alone is the page's).
// Shift is accepted with Ctrl+plus, yet it turns Ctrl+P and Alt+Left into page keys. Alt added to
// Ctrl also gives the key to the page, so a lookup that tests only whether Ctrl is held would fail
// the last rows.
TEST(WindowShortcuts, KeysOfTheTable) {
  const ShortcutCase cases[] = {
      // The window's
      {"Alt+Left", Qt::Key_Left, kAlt, WindowShortcut::back},
      {"F5", Qt::Key_F5, {}, WindowShortcut::reload},
      {"Ctrl+R", Qt::Key_R, kCtrl, WindowShortcut::reload},
      {"Ctrl+plus (Shift on US keyboards)", Qt::Key_Plus, kCtrl | kShift, WindowShortcut::zoomIn},
      {"Ctrl+plus", Qt::Key_Plus, kCtrl, WindowShortcut::zoomIn},
      {"Ctrl+=", Qt::Key_Equal, kCtrl, WindowShortcut::zoomIn},
      {"Ctrl+keypad plus", Qt::Key_Plus, kCtrl | kKeypad, WindowShortcut::zoomIn},
      {"Ctrl+minus", Qt::Key_Minus, kCtrl, WindowShortcut::zoomOut},
      {"Ctrl+keypad minus", Qt::Key_Minus, kCtrl | kKeypad, WindowShortcut::zoomOut},
      {"Ctrl+0", Qt::Key_0, kCtrl, WindowShortcut::zoomReset},
      {"Ctrl+keypad 0", Qt::Key_0, kCtrl | kKeypad, WindowShortcut::zoomReset},
      {"F11", Qt::Key_F11, {}, WindowShortcut::toggleFullScreen},
      {"Ctrl+P", Qt::Key_P, kCtrl, WindowShortcut::print},
      {"Ctrl+V", Qt::Key_V, kCtrl, WindowShortcut::paste},
      {"Ctrl+Shift+V", Qt::Key_V, kCtrl | kShift, WindowShortcut::paste},
      {"Shift+Insert", Qt::Key_Insert, kShift, WindowShortcut::paste},
      {"Shift+keypad Insert", Qt::Key_Insert, kShift | kKeypad, WindowShortcut::paste},
      // The page's: plain keys and the editing keys whose result the host catches
      {"a", Qt::Key_A, {}, std::nullopt},
      {"Shift+A", Qt::Key_A, kShift, std::nullopt},
      {"Left", Qt::Key_Left, {}, std::nullopt},
      {"Escape", Qt::Key_Escape, {}, std::nullopt},
      {"Enter", Qt::Key_Return, {}, std::nullopt},
      {"Menu", Qt::Key_Menu, {}, std::nullopt},
      {"minus", Qt::Key_Minus, {}, std::nullopt},
      {"keypad plus", Qt::Key_Plus, kKeypad, std::nullopt},
      {"0", Qt::Key_0, {}, std::nullopt},
      {"R", Qt::Key_R, {}, std::nullopt},
      {"P", Qt::Key_P, {}, std::nullopt},
      {"V", Qt::Key_V, {}, std::nullopt},
      {"Insert", Qt::Key_Insert, {}, std::nullopt},
      {"Ctrl+C", Qt::Key_C, kCtrl, std::nullopt},
      {"Ctrl+X", Qt::Key_X, kCtrl, std::nullopt},
      {"Ctrl+A", Qt::Key_A, kCtrl, std::nullopt},
      {"Ctrl+Z", Qt::Key_Z, kCtrl, std::nullopt},
      {"Ctrl+Insert", Qt::Key_Insert, kCtrl, std::nullopt},
      {"Ctrl+Shift+P", Qt::Key_P, kCtrl | kShift, std::nullopt},
      {"Alt+Right", Qt::Key_Right, kAlt, std::nullopt},
      {"Ctrl+Left", Qt::Key_Left, kCtrl, std::nullopt},
      {"Alt+Shift+Left", Qt::Key_Left, kAlt | kShift, std::nullopt},
      {"Meta+Left", Qt::Key_Left, kMeta, std::nullopt},
      {"Alt+F5", Qt::Key_F5, kAlt, std::nullopt},
      {"Alt+F11", Qt::Key_F11, kAlt, std::nullopt},
      {"Meta+V", Qt::Key_V, kMeta, std::nullopt},
      // AltGr, which some systems report as Ctrl+Alt, types characters into the page
      {"AltGr+Q as @", Qt::Key_At, kGroup, std::nullopt},
      {"AltGr+E as euro", 0x20AC, {}, std::nullopt},
      {"AltGr+0 as Ctrl+Alt+}", Qt::Key_BraceRight, kCtrl | kAlt, std::nullopt},
      {"AltGr+plus as Ctrl+Alt+~", Qt::Key_AsciiTilde, kCtrl | kAlt, std::nullopt},
      {"Ctrl+Alt+plus", Qt::Key_Plus, kCtrl | kAlt, std::nullopt},
      {"Ctrl+Alt+minus", Qt::Key_Minus, kCtrl | kAlt, std::nullopt},
      {"Ctrl+Alt+0", Qt::Key_0, kCtrl | kAlt, std::nullopt},
      {"Ctrl+Alt+V", Qt::Key_V, kCtrl | kAlt, std::nullopt},
      {"Ctrl+Alt+R", Qt::Key_R, kCtrl | kAlt, std::nullopt},
      {"AltGr+Ctrl+V", Qt::Key_V, kCtrl | kGroup, std::nullopt},
  };
  for (const ShortcutCase& c : cases) {
    EXPECT_EQ(webview::windowShortcutFor(c.key, c.modifiers), c.expected) << c.name;
  }
}

TEST(WindowShortcuts, OnlyZoomRepeatsWhileHeld) {
  EXPECT_TRUE(webview::repeatsWhenHeld(WindowShortcut::zoomIn));
  EXPECT_TRUE(webview::repeatsWhenHeld(WindowShortcut::zoomOut));
  // With the two zoom steps above, these six make up the eight shortcuts the table expects; a new
  // one has to be added here by hand to be checked.
  for (auto once :
       {WindowShortcut::back, WindowShortcut::reload, WindowShortcut::zoomReset,
        WindowShortcut::toggleFullScreen, WindowShortcut::print, WindowShortcut::paste}) {
    EXPECT_FALSE(webview::repeatsWhenHeld(once)) << static_cast<int>(once);
  }
}

// The calls are chained, each starting from the last result, so a skipped or repeated level shifts
// the rest of the list. EXPECT_EQ compares the doubles exactly, so the function has to return the
// very level constants, not values computed near them.
TEST(ZoomLevels, StepInAndOutThroughEveryLevelAndStopAtTheEnds) {
  const std::vector<double> expected{0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                     1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
  std::vector<double> up{0.25};
  // With 17 levels, 16 steps lead from 0.25 to 5.0 and the 17th runs against the end, which gives
  // 18 entries with the starting one.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    up.push_back(webview::nextZoomLevel(up.back(), ZoomDirection::in));
  }
  std::vector<double> upExpected = expected;
  upExpected.push_back(5.0);  // clamped: zooming in at 500 % stays there
  EXPECT_EQ(up, upExpected);

  std::vector<double> down{5.0};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    down.push_back(webview::nextZoomLevel(down.back(), ZoomDirection::out));
  }
  // Reverse iterators turn the same list into the descending one, so both directions are held to
  // one set of levels.
  std::vector<double> downExpected(expected.rbegin(), expected.rend());
  downExpected.push_back(0.25);  // clamped at 25 %
  EXPECT_EQ(down, downExpected);
}

// From between two levels a step goes to the neighbour on that side: 1.05 lies between 1.0 and
// 1.1, so in gives 1.1 and out gives 1.0. Outside the range both directions land on the nearest
// end, so zooming in from 7.0 lowers the factor to 5.0 and zooming out from 0.1 raises it to 0.25.
TEST(ZoomLevels, FactorsBetweenOrBeyondTheLevels) {
  struct Case {
    double from;
    ZoomDirection direction;
    double to;
  };
  const Case cases[] = {
      {1.05, ZoomDirection::in, 1.1},
      {1.05, ZoomDirection::out, 1.0},
      {0.4, ZoomDirection::in, 0.5},
      {0.4, ZoomDirection::out, 0.33},
      {0.1, ZoomDirection::in, 0.25},
      {0.1, ZoomDirection::out, 0.25},
      {7.0, ZoomDirection::in, 5.0},
      {7.0, ZoomDirection::out, 5.0},
      // A level reached through arithmetic still counts as that level.
      {1.1 + 1e-9, ZoomDirection::in, 1.25},
      {1.1 - 1e-9, ZoomDirection::out, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(webview::nextZoomLevel(c.from, c.direction), c.to)
        << c.from << (c.direction == ZoomDirection::in ? " in" : " out");
  }
}

}  // namespace
}  // namespace surface_testing
