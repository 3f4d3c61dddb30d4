/*
 * Works out the page's keyboard event from a KeyInput by scanning constant tables, with no state
 * kept between calls. keyEventFor first settles the DOM key, from the named-key table or else from
 * the typed text, and notes a fallback code for a US keyboard. A known physical keycode then
 * overrides that fallback. The virtual-key code of an unnamed key comes after this, because it may
 * depend on the final code. Failed lookups give a null pointer, an empty string or 0.
 */
#include "webview/src/surface/key_mapping.h"

#include <array>
#include <string_view>

#include "protocol/webview_protocol.h"

namespace webview {

namespace {

// Keys that type no character of their own (and Space), with the DOM key, the DOM code of the
// key on a US keyboard and the Windows virtual-key code.
struct NamedKey {
  int qtKey;
  std::string_view key;
  // Serves as the fallback when no keycode is known: right Shift reports ShiftRight through
  // keycode 62, but ShiftLeft from here without one.
  std::string_view code;
  int virtualKey;
};
// The size must match the rows: surplus rows do not compile, while a size too large adds zeroed
// entries whose qtKey of 0 would match a KeyInput left at its default.
constexpr std::array<NamedKey, 42> kNamedKeys{{
    {Qt::Key_Return, "Enter", "Enter", 13},
    {Qt::Key_Enter, "Enter", "NumpadEnter", 13},
    {Qt::Key_Tab, "Tab", "Tab", 9},
    {Qt::Key_Backtab, "Tab", "Tab", 9},  // Shift+Tab
    {Qt::Key_Backspace, "Backspace", "Backspace", 8},
    {Qt::Key_Delete, "Delete", "Delete", 46},
    {Qt::Key_Escape, "Escape", "Escape", 27},
    {Qt::Key_Space, " ", "Space", 32},
    {Qt::Key_Left, "ArrowLeft", "ArrowLeft", 37},
    {Qt::Key_Up, "ArrowUp", "ArrowUp", 38},
    {Qt::Key_Right, "ArrowRight", "ArrowRight", 39},
    {Qt::Key_Down, "ArrowDown", "ArrowDown", 40},
    {Qt::Key_Home, "Home", "Home", 36},
    {Qt::Key_End, "End", "End", 35},
    {Qt::Key_PageUp, "PageUp", "PageUp", 33},
    {Qt::Key_PageDown, "PageDown", "PageDown", 34},
    {Qt::Key_Insert, "Insert", "Insert", 45},
    {Qt::Key_Shift, "Shift", "ShiftLeft", 16},
    {Qt::Key_Control, "Control", "ControlLeft", 17},
    {Qt::Key_Alt, "Alt", "AltLeft", 18},
    {Qt::Key_AltGr, "AltGraph", "AltRight", 18},
    {Qt::Key_Meta, "Meta", "MetaLeft", 91},
    {Qt::Key_Super_L, "Meta", "MetaLeft", 91},
    {Qt::Key_Super_R, "Meta", "MetaRight", 92},
    {Qt::Key_CapsLock, "CapsLock", "CapsLock", 20},
    {Qt::Key_NumLock, "NumLock", "NumLock", 144},
    {Qt::Key_ScrollLock, "ScrollLock", "ScrollLock", 145},
    {Qt::Key_Pause, "Pause", "Pause", 19},
    {Qt::Key_Print, "PrintScreen", "PrintScreen", 44},
    {Qt::Key_Menu, "ContextMenu", "ContextMenu", 93},
    {Qt::Key_F1, "F1", "F1", 112},
    {Qt::Key_F2, "F2", "F2", 113},
    {Qt::Key_F3, "F3", "F3", 114},
    {Qt::Key_F4, "F4", "F4", 115},
    {Qt::Key_F5, "F5", "F5", 116},
    {Qt::Key_F6, "F6", "F6", 117},
    {Qt::Key_F7, "F7", "F7", 118},
    {Qt::Key_F8, "F8", "F8", 119},
    {Qt::Key_F9, "F9", "F9", 120},
    {Qt::Key_F10, "F10", "F10", 121},
    {Qt::Key_F11, "F11", "F11", 122},
    {Qt::Key_F12, "F12", "F12", 123},
}};

// DOM codes of the physical keys by XKB keycode (the Linux evdev code plus 8), which do not
// depend on the keyboard layout.
struct PhysicalKey {
  // The offset is already included: the evdev code of A is 30, so its row says 38.
  std::uint32_t xkbKeycode;
  std::string_view code;
};
constexpr std::array<PhysicalKey, 105> kPhysicalKeys{{
    {9, "Escape"},
    {10, "Digit1"},
    {11, "Digit2"},
    {12, "Digit3"},
    {13, "Digit4"},
    {14, "Digit5"},
    {15, "Digit6"},
    {16, "Digit7"},
    {17, "Digit8"},
    {18, "Digit9"},
    {19, "Digit0"},
    {20, "Minus"},
    {21, "Equal"},
    {22, "Backspace"},
    {23, "Tab"},
    {24, "KeyQ"},
    {25, "KeyW"},
    {26, "KeyE"},
    {27, "KeyR"},
    {28, "KeyT"},
    {29, "KeyY"},
    {30, "KeyU"},
    {31, "KeyI"},
    {32, "KeyO"},
    {33, "KeyP"},
    {34, "BracketLeft"},
    {35, "BracketRight"},
    {36, "Enter"},
    {37, "ControlLeft"},
    {38, "KeyA"},
    {39, "KeyS"},
    {40, "KeyD"},
    {41, "KeyF"},
    {42, "KeyG"},
    {43, "KeyH"},
    {44, "KeyJ"},
    {45, "KeyK"},
    {46, "KeyL"},
    {47, "Semicolon"},
    {48, "Quote"},
    {49, "Backquote"},
    {50, "ShiftLeft"},
    {51, "Backslash"},
    {52, "KeyZ"},
    {53, "KeyX"},
    {54, "KeyC"},
    {55, "KeyV"},
    {56, "KeyB"},
    {57, "KeyN"},
    {58, "KeyM"},
    {59, "Comma"},
    {60, "Period"},
    {61, "Slash"},
    {62, "ShiftRight"},
    {63, "NumpadMultiply"},
    {64, "AltLeft"},
    {65, "Space"},
    {66, "CapsLock"},
    {67, "F1"},
    {68, "F2"},
    {69, "F3"},
    {70, "F4"},
    {71, "F5"},
    {72, "F6"},
    {73, "F7"},
    {74, "F8"},
    {75, "F9"},
    {76, "F10"},
    {77, "NumLock"},
    {78, "ScrollLock"},
    {79, "Numpad7"},
    {80, "Numpad8"},
    {81, "Numpad9"},
    {82, "NumpadSubtract"},
    {83, "Numpad4"},
    {84, "Numpad5"},
    {85, "Numpad6"},
    {86, "NumpadAdd"},
    {87, "Numpad1"},
    {88, "Numpad2"},
    {89, "Numpad3"},
    {90, "Numpad0"},
    {91, "NumpadDecimal"},
    {94, "IntlBackslash"},
    {95, "F11"},
    {96, "F12"},
    {104, "NumpadEnter"},
    {105, "ControlRight"},
    {106, "NumpadDivide"},
    {107, "PrintScreen"},
    {108, "AltRight"},
    {110, "Home"},
    {111, "ArrowUp"},
    {112, "PageUp"},
    {113, "ArrowLeft"},
    {114, "ArrowRight"},
    {115, "End"},
    {116, "ArrowDown"},
    {117, "PageDown"},
    {118, "Insert"},
    {119, "Delete"},
    {127, "Pause"},
    {133, "MetaLeft"},
    {134, "MetaRight"},
    {135, "ContextMenu"},
}};

// Punctuation on a US keyboard: both characters of a key and its DOM code.
struct PunctuationKey {
  std::string_view characters;
  std::string_view code;
  int virtualKey;
};
constexpr std::array<PunctuationKey, 11> kPunctuationKeys{{
    {"-_", "Minus", 189},
    {"=+", "Equal", 187},
    {"[{", "BracketLeft", 219},
    {"]}", "BracketRight", 221},
    {"\\|", "Backslash", 220},
    {";:", "Semicolon", 186},
    {"'\"", "Quote", 222},
    {"`~", "Backquote", 192},
    {",<", "Comma", 188},
    {".>", "Period", 190},
    {"/?", "Slash", 191},
}};
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";  // Shift+0 .. Shift+9

// Numeric keypad operators: Qt key, DOM code, virtual-key code.
constexpr std::array<NamedKey, 5> kKeypadOperators{{
    {Qt::Key_Asterisk, "*", "NumpadMultiply", 106},
    {Qt::Key_Plus, "+", "NumpadAdd", 107},
    {Qt::Key_Minus, "-", "NumpadSubtract", 109},
    {Qt::Key_Period, ".", "NumpadDecimal", 110},
    {Qt::Key_Slash, "/", "NumpadDivide", 111},
}};

const NamedKey* namedKeyFor(int qtKey) {
  for (const auto& named : kNamedKeys) {
    if (named.qtKey == qtKey) return &named;
  }
  return nullptr;
}

// Asked for only with the keypad modifier, since the main block has the same Qt keys: '+' falls
// back to NumpadAdd with the modifier and to Equal without it.
const NamedKey* keypadOperatorFor(int qtKey) {
  for (const auto& named : kKeypadOperators) {
    if (named.qtKey == qtKey) return &named;
  }
  return nullptr;
}

std::string physicalCodeFor(std::optional<std::uint32_t> xkbKeycode) {
  if (!xkbKeycode) return {};
  for (const auto& physical : kPhysicalKeys) {
    if (physical.xkbKeycode == *xkbKeycode) return std::string(physical.code);
  }
  return {};
}

// Qt numbers these keys 65 to 90, the same as the Windows virtual-key codes, which lets
// keyEventFor use qtKey directly as keyCode.
bool isLetterKey(int qtKey) { return qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z; }
bool isDigitKey(int qtKey) { return qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9; }

// The code of the key that types this ASCII character on a US keyboard.
std::string usCodeForCharacter(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return std::string("Key") + c;
  if (c >= '0' && c <= '9') return std::string("Digit") + c;
  // The position is the digit: '$' stands at index 4 and gives Digit4.
  if (const auto shifted = kShiftedDigits.find(c); shifted != std::string_view::npos) {
    return "Digit" + std::to_string(shifted);
  }
  if (c == ' ') return "Space";
  for (const auto& punctuation : kPunctuationKeys) {
    if (punctuation.characters.find(c) != std::string_view::npos) {
      return std::string(punctuation.code);
    }
  }
  return {};
}

// Goes from a DOM code to the Windows virtual-key code: KeyA gives 'A' or 65, Digit5 gives '5' or
// 53, Numpad7 gives 96 + 7 = 103. An empty or unlisted code gives 0.
int virtualKeyForCode(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key")) return code[3];
  if (code.size() == 6 && code.starts_with("Digit")) return code[5];
  // The length and digit checks leave codes such as NumpadAdd to the operator table below.
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') {
    return 96 + (code[6] - '0');
  }
  for (const auto& punctuation : kPunctuationKeys) {
    if (punctuation.code == code) return punctuation.virtualKey;
  }
  for (const auto& keypad : kKeypadOperators) {
    if (keypad.code == code) return keypad.virtualKey;
  }
  if (code == "IntlBackslash") return 226;
  return 0;
}

// One control character, below 0x20 or equal to 0x7f, rejects the whole text. Surrogate halves
// pass, so an emoji counts as printable.
bool isPrintable(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
  }
  return true;
}

// The character a character key stands for when the event's text does not say (Ctrl held,
// dead keys): Qt names such keys by their upper-case character.
std::string characterOfKey(int qtKey, Qt::KeyboardModifiers modifiers) {
  // Qt's special keys start at 0x01000000, above the last Unicode code point, so the upper bound
  // turns them away; the other tests drop the control ranges.
  if (qtKey < 0x20 || qtKey > 0x10ffff || (qtKey >= 0x7f && qtKey < 0xa0)) return {};
  const char32_t codePoint = static_cast<char32_t>(qtKey);
  QString character = QString::fromUcs4(&codePoint, 1);
  if (!(modifiers & Qt::ShiftModifier)) character = character.toLower();
  return character.toStdString();
}

}  // namespace

// The keypad modifier gets no bit here; it matters in keyEventFor, where it steers the choice of
// fallback code.
int keyModifiersFor(Qt::KeyboardModifiers modifiers) {
  int bits = 0;
  if (modifiers & Qt::AltModifier) bits |= protocol::kModifierAlt;
  if (modifiers & Qt::ControlModifier) bits |= protocol::kModifierControl;
  if (modifiers & Qt::MetaModifier) bits |= protocol::kModifierMeta;
  if (modifiers & Qt::ShiftModifier) bits |= protocol::kModifierShift;
  return bits;
}

// On an AZERTY layout the key that types "a" has keycode 24, so key is "a", code is KeyQ and
// keyCode is 65.
KeyEventArgs keyEventFor(const KeyInput& input) {
  KeyEventArgs event;
  event.isDown = input.isDown;
  event.modifiers = keyModifiersFor(input.modifiers);
  event.autoRepeat = input.autoRepeat;

  const bool keypad = input.modifiers & Qt::KeypadModifier;
  const NamedKey* named = namedKeyFor(input.qtKey);
  const NamedKey* keypadOperator = keypad ? keypadOperatorFor(input.qtKey) : nullptr;
  std::string fallbackCode;

  // A named key ignores the event's text when its DOM key is chosen, so Return gives Enter and not
  // a control character. With NumLock off, keypad 7 arrives as Key_Home: key Home and virtual key
  // 36 stay, while keycode 79 makes the code Numpad7.
  if (named) {
    event.key = named->key;
    event.keyCode = named->virtualKey;
    fallbackCode = named->code;
  } else {
    // Text comes first because it already reflects layout and Shift. Ctrl+C typically carries the
    // control character 0x03, which fails this test, and characterOfKey then supplies "c".
    if (isPrintable(input.text)) {
      event.key = input.text.toStdString();
    } else if (const std::string character = characterOfKey(input.qtKey, input.modifiers);
               !character.empty()) {
      event.key = character;
    } else if (input.qtKey >= Qt::Key_Dead_Grave &&
               input.qtKey <= Qt::Key_Dead_Longsolidusoverlay) {
      event.key = "Dead";
    } else {
      event.key = "Unidentified";
    }
    if (keypadOperator) {
      fallbackCode = keypadOperator->code;
    } else if (keypad && isDigitKey(input.qtKey)) {
      // Key_0 to Key_9 equal the ASCII digits, so the cast yields the digit itself: Key_5 gives
      // Numpad5.
      fallbackCode = "Numpad" + std::string(1, static_cast<char>(input.qtKey));
    } else if (input.qtKey >= 0x20 && input.qtKey < 0x7f) {
      // The upper bound keeps the cast to char within ASCII; beyond it the fallback stays empty.
      fallbackCode = usCodeForCharacter(static_cast<char>(input.qtKey));
    }
  }

  event.code = physicalCodeFor(input.xkbKeycode);
  if (event.code.empty()) event.code = fallbackCode;

  // Has to follow the choice of code above, which virtualKeyForCode reads. A Cyrillic letter lies
  // outside A to Z, so with keycode 38 it goes through KeyA to 65; with no keycode its code is
  // empty and the result is 0.
  if (!named) {
    // Letters follow the layout, as Windows does; everything else the physical key.
    event.keyCode = isLetterKey(input.qtKey) ? input.qtKey : virtualKeyForCode(event.code);
  }

  // A release carries no text. Both Enter keys send a carriage return, while the control
  // characters that Tab and Backspace carry fail isPrintable and send nothing.
  if (input.isDown) {
    if (input.qtKey == Qt::Key_Return || input.qtKey == Qt::Key_Enter) {
      event.text = "\r";
    } else if (isPrintable(input.text)) {
      event.text = input.text.toStdString();
    }
  }
  return event;
}

}  // namespace webview
