/*
 * Reads the fields of one UI message and builds the parameters for one Input.* call, or answers a
 * question about the same key event. For a key, the modifiers are masked, a virtual-key code is
 * settled through virtualKeyOf, and insertedText then decides whether the press carries text,
 * which in turn picks the event type. copiesOrCuts settles the code the same way, so its answer
 * matches the key sent to the browser. Nothing is kept between calls, so they may come in any
 * order.
 */
#include "host/webview/key_input.h"

#include <array>
#include <utility>

#include "host/webview/channel_arguments.h"
#include "protocol/webview_protocol.h"

namespace host {

using Json = nlohmann::json;
using messaging::Value;

namespace {

// The modifier bits known here. Other bits in a message are masked off with it, since one stray
// bit would make the exact comparisons in editingCommandsFor and copiesOrCuts fail.
constexpr int kAllModifiers = protocol::kModifierAlt | protocol::kModifierControl |
                              protocol::kModifierMeta | protocol::kModifierShift;

// DOM code -> Windows virtual-key code for keys that are not letters or digits.
constexpr std::array<std::pair<std::string_view, int>, 45> kCodeToVirtualKey{{
    {"Backspace", 8},
    {"Tab", 9},
    {"Enter", 13},
    {"NumpadEnter", 13},
    {"ShiftLeft", 16},
    {"ShiftRight", 16},
    {"ControlLeft", 17},
    {"ControlRight", 17},
    {"AltLeft", 18},
    {"AltRight", 18},
    {"Pause", 19},
    {"CapsLock", 20},
    {"Escape", 27},
    {"Space", 32},
    {"PageUp", 33},
    {"PageDown", 34},
    {"End", 35},
    {"Home", 36},
    {"ArrowLeft", 37},
    {"ArrowUp", 38},
    {"ArrowRight", 39},
    {"ArrowDown", 40},
    {"Insert", 45},
    {"Delete", 46},
    {"MetaLeft", 91},
    {"MetaRight", 92},
    {"ContextMenu", 93},
    {"NumpadMultiply", 106},
    {"NumpadAdd", 107},
    {"NumpadSubtract", 109},
    {"NumpadDecimal", 110},
    {"NumpadDivide", 111},
    {"NumLock", 144},
    {"ScrollLock", 145},
    {"Semicolon", 186},
    {"Equal", 187},
    {"Comma", 188},
    {"Minus", 189},
    {"Period", 190},
    {"Slash", 191},
    {"Backquote", 192},
    {"BracketLeft", 219},
    {"Backslash", 220},
    {"BracketRight", 221},
    {"Quote", 222},
}};

// DOM key -> virtual-key code, for UIs that know the key but not the code.
constexpr std::array<std::pair<std::string_view, int>, 22> kKeyToVirtualKey{{
    {"Backspace", 8},  {"Tab", 9},       {"Enter", 13},     {"Shift", 16},   {"Control", 17},
    {"Alt", 18},       {"Escape", 27},   {" ", 32},         {"PageUp", 33},  {"PageDown", 34},
    {"End", 35},       {"Home", 36},     {"ArrowLeft", 37}, {"ArrowUp", 38}, {"ArrowRight", 39},
    {"ArrowDown", 40}, {"Insert", 45},   {"Delete", 46},    {"Meta", 91},    {"ContextMenu", 93},
    {"CapsLock", 20},  {"NumLock", 144},
}};

// DOM KeyboardEvent.location: 1 left, 2 right, 3 numpad.
int locationOf(std::string_view code) {
  // The arrows and brackets end in the same words but have no twin on the other side: "ShiftLeft"
  // gives 1, "ArrowLeft" and "BracketLeft" give 0.
  if (code.ends_with("Left") && !code.starts_with("Arrow") && code != "BracketLeft") return 1;
  if (code.ends_with("Right") && !code.starts_with("Arrow") && code != "BracketRight") return 2;
  if (code.starts_with("Numpad")) return 3;
  return 0;
}

// True for empty text too. The bytes are read as unsigned, so those of a multi-byte UTF-8
// character (0x80 and up) count as printable; one printable byte makes the whole text printable.
bool isControlText(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7f) return false;
  }
  return true;
}

// The UI's virtual-key code, or one from the DOM code (or key) when it sent none.
int virtualKeyOf(const messaging::Map& keyEvent) {
  // A missing code reads as 0, and like any value outside 1 to 255 it is replaced by one derived
  // from the names: 0 with code "KeyC" becomes 67.
  const int sent = static_cast<int>(optionalIntField(keyEvent, "keyCode", 0));
  if (sent > 0 && sent <= 255) return sent;
  return virtualKeyCodeFor(optionalTextField(keyEvent, "code"), optionalTextField(keyEvent, "key"));
}

}  // namespace

std::string insertedText(std::string_view key, std::string_view text, int modifiers) {
  // Shift alone makes no shortcut. Ctrl with "c" gives nothing, while Ctrl+Alt with "@" still
  // gives "@".
  const bool shortcut = (modifiers & (protocol::kModifierControl | protocol::kModifierMeta)) != 0 &&
                        (modifiers & protocol::kModifierAlt) == 0;
  // Tested before the control-character check, which would drop "\r". The text sent is ignored, so
  // Enter works for a UI that sends none.
  if (key == "Enter") return shortcut ? std::string() : std::string("\r");
  if (shortcut || isControlText(text)) return {};
  return std::string(text);
}

int virtualKeyCodeFor(std::string_view code, std::string_view key) {
  // Letters and digits have their uppercase ASCII value as virtual-key code: "KeyC" gives 67,
  // "Digit1" gives 49. The size is compared first, so that the index stays within the name.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return code[3];
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return code[5];
  }
  // "Numpad0" is 96 and "Numpad7" is 103. Longer names such as "NumpadEnter" fail the size test
  // and are found in the table below.
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') {
    return 96 + (code[6] - '0');
  }
  // "F1" gives 112 and "F24" gives 135. For a name without digits after the F, atoi returns 0 and
  // the search goes on.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    const int n = std::atoi(std::string(code.substr(1)).c_str());
    if (n >= 1 && n <= 24) return 111 + n;
  }
  for (const auto& [name, vk] : kCodeToVirtualKey) {
    if (code == name) return vk;
  }
  // Only reached when the code is missing or unknown, so a code that is known wins over the key.
  for (const auto& [name, vk] : kKeyToVirtualKey) {
    if (key == name) return vk;
  }
  // Last resort for a key of one byte: "c" and "C" both give 67. Punctuation and non-ASCII
  // characters fall through to 0.
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  }
  return 0;
}

Json editingCommandsFor(std::string_view code, int modifiers) {
  // Compared as a whole, not bit by bit: Meta+Ctrl+C is not Meta+C and gets no command.
  const int held = modifiers & kAllModifiers;
  const bool meta = held == protocol::kModifierMeta;
  const bool metaShift = held == (protocol::kModifierMeta | protocol::kModifierShift);
  if (meta) {
    if (code == "KeyA") return Json::array({"selectAll"});
    if (code == "KeyC") return Json::array({"copy"});
    if (code == "KeyV") return Json::array({"paste"});
    if (code == "KeyX") return Json::array({"cut"});
    if (code == "KeyZ") return Json::array({"undo"});
  }
  if (metaShift && code == "KeyZ") return Json::array({"redo"});
  return Json::array();
}

bool copiesOrCuts(const Value& arguments) {
  const auto& map = mapOf(arguments, "keyEvent");
  if (textField(map, "type") != protocol::key_type::kKeyDown) return false;
  const std::string code = optionalTextField(map, "code");
  // A keyboard's own Copy and Cut keys count whatever modifiers are held. They are matched by
  // name, as the tables above have no virtual-key code for them.
  if (code == "Copy" || code == "Cut") return true;
  // Going by virtual key rather than by code also catches a UI that sends only the key: "c" with
  // Ctrl gives 67, which is 'C'.
  const int virtualKey = virtualKeyOf(map);
  const int held = static_cast<int>(optionalIntField(map, "modifiers", 0)) & kAllModifiers;
  constexpr int kInsert = 45;
  constexpr int kDelete = 46;
  // Exactly one modifier must be held, so Ctrl+Shift+C is not taken for a copy.
  const bool letterShortcut = held == protocol::kModifierControl || held == protocol::kModifierMeta;
  return (letterShortcut && (virtualKey == 'C' || virtualKey == 'X')) ||
         (held == protocol::kModifierControl && virtualKey == kInsert) ||
         (held == protocol::kModifierShift && virtualKey == kDelete);
}

int modifiersOf(const Value& arguments) {
  const auto& map = mapOf(arguments, "keyEvent");
  int modifiers = static_cast<int>(optionalIntField(map, "modifiers", 0)) & kAllModifiers;
  // Toolkits differ in whether a modifier's own press or release counts it; what is held
  // afterwards is what matters to the mouse events that follow.
  const std::string key = optionalTextField(map, "key");
  // Stays 0 for a key that is no modifier, which leaves the mask as it was sent. A Shift press
  // sent with 0 yields Shift; a Shift release sent with Shift still set yields 0.
  int own = 0;
  if (key == "Alt") own = protocol::kModifierAlt;
  if (key == "Control") own = protocol::kModifierControl;
  if (key == "Meta") own = protocol::kModifierMeta;
  if (key == "Shift") own = protocol::kModifierShift;
  const bool down = optionalTextField(map, "type") == protocol::key_type::kKeyDown;
  return down ? modifiers | own : modifiers & ~own;
}

Json keyEventToDevTools(const Value& arguments) {
  const auto& map = mapOf(arguments, "keyEvent");
  const std::string type = textField(map, "type");
  const bool down = type == protocol::key_type::kKeyDown;
  if (!down && type != protocol::key_type::kKeyUp) {
    throw ArgumentError("\"type\" must be \"keyDown\" or \"keyUp\", got \"" + type + "\"");
  }
  const std::string key = optionalTextField(map, "key");
  const std::string code = optionalTextField(map, "code");
  const int modifiers = static_cast<int>(optionalIntField(map, "modifiers", 0)) & kAllModifiers;
  const int virtualKey = virtualKeyOf(map);

  Json params{{"key", key},
              {"code", code},
              {"modifiers", modifiers},
              {"windowsVirtualKeyCode", virtualKey},
              {"nativeVirtualKeyCode", virtualKey},
              {"autoRepeat", optionalBoolField(map, "autoRepeat", false)},
              {"isKeypad", code.starts_with("Numpad")},
              {"location", locationOf(code)}};
  // A release takes neither text nor editing commands, so they are not worked out for it.
  if (!down) {
    params["type"] = "keyUp";
    return params;
  }
  const std::string text = insertedText(key, optionalTextField(map, "text"), modifiers);
  if (text.empty()) {
    params["type"] = "rawKeyDown";
  } else {
    params["type"] = "keyDown";
    params["text"] = text;
    params["unmodifiedText"] = text;
  }
  // Added to either kind of key down. Meta+V, for instance, inserts no text, so it goes as
  // "rawKeyDown" with the command "paste". The field is left out when there is no command.
  Json commands = editingCommandsFor(code, modifiers);
  if (!commands.empty()) params["commands"] = std::move(commands);
  return params;
}

Json compositionToDevTools(const Value& arguments) {
  const auto& map = mapOf(arguments, "imeSetComposition");
  const std::string text = textField(map, "text");
  // Positions are in UTF-16 code units, as the browser counts them.
  std::int64_t units = 0;
  // Counts UTF-16 units straight from the UTF-8 bytes. Continuation bytes (10xxxxxx) are skipped;
  // a lead byte of 0xF0 or more starts a four-byte character, which needs a surrogate pair and
  // counts 2. An "a", a two-byte "é" and a four-byte emoji make 1 + 1 + 2 = 4.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  // Without a selection the caret goes to the end of the text: "ab" gives 2..2. With only a start,
  // the end equals it, a caret at that place.
  const std::int64_t start = optionalIntField(map, "selectionStart", units);
  const std::int64_t end = optionalIntField(map, "selectionEnd", start);
  // An end equal to the unit count is valid, as the caret may stand after the last character. The
  // start needs no upper check of its own, being at most the end.
  if (start < 0 || end < start || end > units) {
    throw ArgumentError("composition selection " + std::to_string(start) + ".." +
                        std::to_string(end) + " is outside the text");
  }
  return Json{{"text", text}, {"selectionStart", start}, {"selectionEnd", end}};
}

Json commitTextToDevTools(const Value& arguments) {
  const auto& map = mapOf(arguments, "imeCommitText");
  return Json{{"text", textField(map, "text")}};
}

}  // namespace host
