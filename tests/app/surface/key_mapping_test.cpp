// Qt key events as the page's keyboard events.

#include <gtest/gtest.h>

#include <string>

#include "webview/src/surface/key_mapping.h"

namespace {

using webview::KeyEventArgs;
using webview::KeyInput;

// One key press and the event expected from it. The modifiers are a sum of bits: Ctrl adds 2 and
// Shift 8, so Ctrl+Shift+Z expects 10, and Alt with Meta gives 5. The keypad modifier adds nothing
// and shows up in `code` instead.
struct Row {
  std::string name;
  KeyInput input;
  std::string key, code, text;
  int modifiers;
  int keyCode;
};

// Leaves isDown and autoRepeat at their defaults, which the table's loop relies on when it expects
// a first press. Without an xkb keycode the physical key has to be worked out from the Qt key.
KeyInput press(int qtKey, Qt::KeyboardModifiers modifiers, const char* text,
               std::optional<std::uint32_t> xkbKeycode = std::nullopt) {
  KeyInput input;
  input.qtKey = qtKey;
  input.modifiers = modifiers;
  // The text is read as UTF-8, so the two bytes \xc3\xa4 of the umlaut row become one character.
  input.text = QString::fromUtf8(text);
  input.xkbKeycode = xkbKeycode;
  return input;
}

constexpr auto kNone = Qt::NoModifier;
constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kCtrl = Qt::ControlModifier;

// Shifted symbols are traced back to their key: Key_Exclam without a keycode gives "Digit1" and
// 49, the same as an unshifted 1. Control characters are dropped from the text, except the "\r" of
// Enter. A character with no known key, such as the umlaut, still passes through as key and text,
// with an empty code and key code 0.
TEST(KeyMapping, KeysOfTheTable) {
  // In the rows with a keycode, 24 gives "KeyQ" while the letter a keeps key code 65. With keycode
  // 10 the & is no letter, so its key code is the 1 key's, 49. Keycode 250 falls back to the Qt
  // key. Modifier keys need the keycode to tell the sides apart: 105 is the right Control, and
  // Shift without one counts as the left.
  const Row rows[] = {
      {"a", press(Qt::Key_A, kNone, "a"), "a", "KeyA", "a", 0, 65},
      {"Shift+A", press(Qt::Key_A, kShift, "A"), "A", "KeyA", "A", 8, 65},
      {"z", press(Qt::Key_Z, kNone, "z"), "z", "KeyZ", "z", 0, 90},
      {"1", press(Qt::Key_1, kNone, "1"), "1", "Digit1", "1", 0, 49},
      {"Shift+1", press(Qt::Key_Exclam, kShift, "!"), "!", "Digit1", "!", 8, 49},
      {"0", press(Qt::Key_0, kNone, "0"), "0", "Digit0", "0", 0, 48},
      {"Enter", press(Qt::Key_Return, kNone, "\r"), "Enter", "Enter", "\r", 0, 13},
      {"keypad Enter", press(Qt::Key_Enter, Qt::KeypadModifier, "\r"), "Enter", "NumpadEnter", "\r",
       0, 13},
      {"Tab", press(Qt::Key_Tab, kNone, "\t"), "Tab", "Tab", "", 0, 9},
      {"Shift+Tab", press(Qt::Key_Backtab, kShift, "\t"), "Tab", "Tab", "", 8, 9},
      {"Backspace", press(Qt::Key_Backspace, kNone, "\b"), "Backspace", "Backspace", "", 0, 8},
      {"Delete", press(Qt::Key_Delete, kNone, "\x7f"), "Delete", "Delete", "", 0, 46},
      {"Escape", press(Qt::Key_Escape, kNone, "\x1b"), "Escape", "Escape", "", 0, 27},
      {"Space", press(Qt::Key_Space, kNone, " "), " ", "Space", " ", 0, 32},
      {"Left", press(Qt::Key_Left, kNone, ""), "ArrowLeft", "ArrowLeft", "", 0, 37},
      {"Up", press(Qt::Key_Up, kNone, ""), "ArrowUp", "ArrowUp", "", 0, 38},
      {"Right", press(Qt::Key_Right, kNone, ""), "ArrowRight", "ArrowRight", "", 0, 39},
      {"Down", press(Qt::Key_Down, kNone, ""), "ArrowDown", "ArrowDown", "", 0, 40},
      {"Home", press(Qt::Key_Home, kNone, ""), "Home", "Home", "", 0, 36},
      {"PageDown", press(Qt::Key_PageDown, kNone, ""), "PageDown", "PageDown", "", 0, 34},
      {"F5", press(Qt::Key_F5, kNone, ""), "F5", "F5", "", 0, 116},
      {"F12", press(Qt::Key_F12, kNone, ""), "F12", "F12", "", 0, 123},
      {"Shift", press(Qt::Key_Shift, kShift, ""), "Shift", "ShiftLeft", "", 8, 16},
      {"right Control", press(Qt::Key_Control, kCtrl, "", 105), "Control", "ControlRight", "", 2,
       17},
      // Ctrl turns the text into a control character; the key stays the letter.
      {"Ctrl+A", press(Qt::Key_A, kCtrl, "\x01"), "a", "KeyA", "", 2, 65},
      {"Ctrl+C", press(Qt::Key_C, kCtrl, "\x03"), "c", "KeyC", "", 2, 67},
      {"Ctrl+V", press(Qt::Key_V, kCtrl, "\x16"), "v", "KeyV", "", 2, 86},
      {"Ctrl+X", press(Qt::Key_X, kCtrl, "\x18"), "x", "KeyX", "", 2, 88},
      {"Ctrl+Z", press(Qt::Key_Z, kCtrl, "\x1a"), "z", "KeyZ", "", 2, 90},
      {"Ctrl+Shift+Z", press(Qt::Key_Z, kCtrl | kShift, "\x1a"), "Z", "KeyZ", "", 10, 90},
      {"Alt+Meta+x", press(Qt::Key_X, Qt::AltModifier | Qt::MetaModifier, "x"), "x", "KeyX", "x", 5,
       88},
      {"semicolon", press(Qt::Key_Semicolon, kNone, ";"), ";", "Semicolon", ";", 0, 186},
      {"Shift+slash", press(Qt::Key_Question, kShift, "?"), "?", "Slash", "?", 8, 191},
      {"keypad 5", press(Qt::Key_5, Qt::KeypadModifier, "5"), "5", "Numpad5", "5", 0, 101},
      {"keypad plus", press(Qt::Key_Plus, Qt::KeypadModifier, "+"), "+", "NumpadAdd", "+", 0, 107},
      {"umlaut", press(Qt::Key_Adiaeresis, kNone, "\xc3\xa4"), "\xc3\xa4", "", "\xc3\xa4", 0, 0},
      // The physical key wins over the layout for the code; the letter for the key code.
      {"AZERTY a on the Q key", press(Qt::Key_A, kNone, "a", 24), "a", "KeyQ", "a", 0, 65},
      {"AZERTY & on the 1 key", press(Qt::Key_Ampersand, kNone, "&", 10), "&", "Digit1", "&", 0,
       49},
      {"a keycode outside the table", press(Qt::Key_A, kNone, "a", 250), "a", "KeyA", "a", 0, 65},
      {"dead key", press(Qt::Key_Dead_Acute, kNone, ""), "Dead", "", "", 0, 0},
  };
  for (const Row& row : rows) {
    // Names the row in each failure below, since the checks print only the differing values.
    SCOPED_TRACE(row.name);
    const KeyEventArgs event = webview::keyEventFor(row.input);
    EXPECT_TRUE(event.isDown);
    EXPECT_EQ(event.key, row.key);
    EXPECT_EQ(event.code, row.code);
    EXPECT_EQ(event.text, row.text);
    EXPECT_EQ(event.modifiers, row.modifiers);
    EXPECT_EQ(event.keyCode, row.keyCode);
    EXPECT_FALSE(event.autoRepeat);
  }
}

// The release input still holds the text "b", so the empty text must come from keyEventFor(). Key
// and code stay filled, which lets the page match a release to its press.
TEST(KeyMapping, ReleasesCarryNoTextAndRepeatsSayso) {
  KeyInput input = press(Qt::Key_B, kNone, "b");
  input.isDown = false;
  const KeyEventArgs release = webview::keyEventFor(input);
  EXPECT_FALSE(release.isDown);
  EXPECT_EQ(release.key, "b");
  EXPECT_EQ(release.code, "KeyB");
  EXPECT_EQ(release.text, "");

  // Building the input afresh puts isDown back to its default, so the repeat is tested as a press
  // and not as a release.
  input = press(Qt::Key_B, kNone, "b");
  input.autoRepeat = true;
  EXPECT_TRUE(webview::keyEventFor(input).autoRepeat);
}

}  // namespace
