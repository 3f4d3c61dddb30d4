/*
 * Checks how keyboard and input-method messages from the UI become the JSON parameters of DevTools
 * input commands, without starting a browser. Key tests build a message with key(), convert it and
 * compare single fields of the result; the composition tests do the same with hand-written maps.
 * Two predicates on the same messages are covered as well: which keys copy or cut, and which
 * modifiers remain held. Malformed messages must throw ArgumentError rather than yield partial
 * parameters.
 */
#include "host/webview/key_input.h"

#include <gtest/gtest.h>

#include "host/webview/channel_arguments.h"
#include "protocol/webview_protocol.h"

namespace host {
namespace {

using messaging::Map;
using messaging::Value;

// Fills in all the fields of a key message, so a test of a missing or mistyped field has to write
// its own Map. The default keyCode of 0 stands for a sender that knows no virtual-key code.
Value key(const char* type, const char* keyName, const char* code, const char* text,
          int modifiers = 0, int keyCode = 0) {
  return Value(Map{{"type", type},
                   {"key", keyName},
                   {"code", code},
                   {"text", text},
                   {"modifiers", modifiers},
                   {"autoRepeat", false},
                   {"keyCode", keyCode}});
}

// The event type and the text go together: "keyDown" carries text to insert, "rawKeyDown" has no
// text field. Control characters such as "\b" and "\x7f" are dropped, but Enter yields "\r" even
// when the message has none. Ctrl suppresses a printable "a", while Ctrl with Alt keeps "@", the
// way AltGr characters arrive on some layouts.
TEST(KeyInput, KeyDownTypesTextOnlyWhenTheKeyInsertsSome) {
  const int ctrl = protocol::kModifierControl;
  const int shift = protocol::kModifierShift;
  const struct {
    Value event;
    const char* type;
    const char* text;  // nullptr: no text field
  } cases[] = {
      {key("keyDown", "a", "KeyA", "a", 0, 65), "keyDown", "a"},
      {key("keyDown", "A", "KeyA", "A", shift, 65), "keyDown", "A"},
      {key("keyDown", "Enter", "Enter", "\r", 0, 13), "keyDown", "\r"},
      {key("keyDown", "Enter", "Enter", "", 0, 13), "keyDown", "\r"},  // forms submit on it
      {key("keyDown", "Tab", "Tab", "\t", shift, 9), "rawKeyDown", nullptr},
      {key("keyDown", "Backspace", "Backspace", "\b", 0, 8), "rawKeyDown", nullptr},
      {key("keyDown", "Delete", "Delete", "\x7f", 0, 46), "rawKeyDown", nullptr},
      {key("keyDown", "ArrowLeft", "ArrowLeft", "", 0, 37), "rawKeyDown", nullptr},
      {key("keyDown", "a", "KeyA", "\x01", ctrl, 65), "rawKeyDown", nullptr},  // Ctrl+A
      {key("keyDown", "a", "KeyA", "a", ctrl, 65), "rawKeyDown", nullptr},
      {key("keyDown", "@", "KeyQ", "@", ctrl | protocol::kModifierAlt, 81), "keyDown", "@"},
      {key("keyDown", "é", "Quote", "é", 0, 222), "keyDown", "é"},
      {key("keyUp", "a", "KeyA", "a", 0, 65), "keyUp", nullptr},
  };
  for (const auto& c : cases) {
    const auto params = keyEventToDevTools(c.event);
    EXPECT_EQ(params["type"], c.type) << c.event.toString();
    if (c.text == nullptr) {
      // An absent field is tested with contains() because params is const, and the const
      // operator[] of nlohmann::json requires the key to exist.
      EXPECT_FALSE(params.contains("text")) << c.event.toString();
    } else {
      EXPECT_EQ(params["text"], c.text) << c.event.toString();
      EXPECT_EQ(params["unmodifiedText"], c.text) << c.event.toString();
    }
  }
}

// A given key code passes through unchanged; a code of 0 is worked out from the other fields.
// "KeyA" gives 65 and "Digit7" gives 55, the codes of the characters 'A' and '7'. The physical
// code has to count as well as the key name: "1" on "Numpad1" is 97, not the 49 of the digit row.
// With an empty code the name is used, so "x" gives 88, and "?" stays 0.
TEST(KeyInput, CarriesKeyIdentityAndFillsMissingKeyCodes) {
  auto params = keyEventToDevTools(key("keyDown", "ArrowRight", "ArrowRight", "", 8, 39));
  EXPECT_EQ(params["key"], "ArrowRight");
  EXPECT_EQ(params["code"], "ArrowRight");
  EXPECT_EQ(params["modifiers"], 8);
  EXPECT_EQ(params["windowsVirtualKeyCode"], 39);
  EXPECT_EQ(params["nativeVirtualKeyCode"], 39);
  EXPECT_EQ(params["location"], 0);

  const struct {
    const char* keyName;
    const char* code;
    int expected;
  } fallbacks[] = {
      {"a", "KeyA", 65}, {"7", "Digit7", 55},  {"Home", "Home", 36},        {"End", "", 35},
      {"F5", "F5", 116}, {"1", "Numpad1", 97}, {"Shift", "ShiftRight", 16}, {"x", "", 88},
      {"?", "", 0}};
  for (const auto& f : fallbacks) {
    params = keyEventToDevTools(key("keyDown", f.keyName, f.code, "", 0, 0));
    EXPECT_EQ(params["windowsVirtualKeyCode"], f.expected) << f.keyName << " " << f.code;
  }
  // Location 2 is the DOM's value for the right-hand one of a pair of keys.
  EXPECT_EQ(keyEventToDevTools(key("keyUp", "Shift", "ShiftRight", "", 0, 16))["location"], 2);
  EXPECT_EQ(keyEventToDevTools(key("keyUp", "1", "Numpad1", "", 0, 97))["isKeypad"], true);
}

// Meta combinations carry a named editing command next to the key event. Shift has to be taken
// into account, since Meta+Shift+Z must give "redo".
TEST(KeyInput, MetaShortcutsBecomeEditingCommands) {
  const int meta = protocol::kModifierMeta;
  EXPECT_EQ(keyEventToDevTools(key("keyDown", "a", "KeyA", "a", meta, 65))["commands"],
            nlohmann::json::array({"selectAll"}));
  EXPECT_EQ(keyEventToDevTools(
                key("keyDown", "z", "KeyZ", "", meta | protocol::kModifierShift, 90))["commands"],
            nlohmann::json::array({"redo"}));
  // The browser's own bindings handle Ctrl shortcuts; commands would run them twice.
  EXPECT_FALSE(keyEventToDevTools(key("keyDown", "c", "KeyC", "", protocol::kModifierControl, 67))
                   .contains("commands"));
  // The press has already run the command, so the release must not carry it again.
  EXPECT_FALSE(keyEventToDevTools(key("keyUp", "a", "KeyA", "", meta, 65)).contains("commands"));
}

// The host lets a page's text onto the desktop clipboard only after these.
TEST(KeyInput, KnowsTheUsersCopyAndCutKeys) {
  const int ctrl = protocol::kModifierControl;
  const int shift = protocol::kModifierShift;
  const int meta = protocol::kModifierMeta;
  // Ctrl+Insert and Shift+Delete are the older bindings for copy and cut, and the Copy key needs
  // no modifier. An extra modifier disqualifies a combination: Ctrl+Shift+C is not a copy.
  // Releases do not count either.
  const struct {
    Value event;
    bool copiesOrCuts;
  } cases[] = {
      {key("keyDown", "c", "KeyC", "c", ctrl), true},
      {key("keyDown", "x", "KeyX", "x", ctrl), true},
      {key("keyDown", "c", "KeyC", "c", meta), true},
      {key("keyDown", "Insert", "Insert", "", ctrl), true},
      {key("keyDown", "Delete", "Delete", "", shift), true},
      {key("keyDown", "Copy", "Copy", ""), true},
      // A Cyrillic layout: the key in the place of C, with its virtual-key code.
      {key("keyDown", "\xD1\x81", "KeyC", "\xD1\x81", ctrl, 'C'), true},
      {key("keyUp", "c", "KeyC", "", ctrl), false},
      {key("keyDown", "c", "KeyC", "c"), false},
      {key("keyDown", "C", "KeyC", "C", ctrl | shift), false},
      {key("keyDown", "v", "KeyV", "v", ctrl), false},
      {key("keyDown", "Delete", "Delete", ""), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(copiesOrCuts(c.event), c.copiesOrCuts) << c.event.toString();
  }
}

// The modifier key's own press or release overrides the bits in the message: Shift going down with
// bits 0 counts as held, and Shift going up with its bit still set gives 0.
TEST(KeyInput, TracksModifiersHeldAfterTheEvent) {
  EXPECT_EQ(modifiersOf(key("keyDown", "Shift", "ShiftLeft", "", 0, 16)), protocol::kModifierShift);
  EXPECT_EQ(modifiersOf(key("keyUp", "Shift", "ShiftLeft", "", protocol::kModifierShift, 16)), 0);
  EXPECT_EQ(modifiersOf(key("keyDown", "a", "KeyA", "", 0xFF, 65)), 15);  // unknown bits dropped
}

// Covers a message that is no map, an unknown type, a missing type and a text of the wrong kind.
TEST(KeyInput, RejectsMalformedKeyEvents) {
  EXPECT_THROW(keyEventToDevTools(Value("a")), ArgumentError);
  EXPECT_THROW(keyEventToDevTools(Value(Map{{"type", "keyPress"}})), ArgumentError);
  EXPECT_THROW(keyEventToDevTools(Value(Map{{"key", "a"}})), ArgumentError);
  EXPECT_THROW(keyEventToDevTools(Value(Map{{"type", "keyDown"}, {"text", 5}})), ArgumentError);
}

TEST(ImeInput, CompositionSelectionIsCheckedInUtf16Units) {
  auto params = compositionToDevTools(
      Value(Map{{"text", "日本"}, {"selectionStart", 2}, {"selectionEnd", 2}}));
  EXPECT_EQ(params["text"], "日本");
  EXPECT_EQ(params["selectionStart"], 2);
  // An emoji outside the BMP counts two units.
  params = compositionToDevTools(Value(Map{{"text", "a\xF0\x9F\x98\x80"}}));
  // Without a selection the caret goes to the end of the text: one unit for "a" plus two for the
  // emoji makes 3, although the UTF-8 text has five bytes.
  EXPECT_EQ(params["selectionStart"], 3);
  EXPECT_EQ(params["selectionEnd"], 3);
  params = compositionToDevTools(Value(Map{{"text", ""}}));  // ends the composition
  EXPECT_EQ(params["text"], "");
  // The text has two units, so an end of 3 lies past it; the case after this one has its start
  // behind its end.
  EXPECT_THROW(
      compositionToDevTools(Value(Map{{"text", "ab"}, {"selectionStart", 1}, {"selectionEnd", 3}})),
      ArgumentError);
  EXPECT_THROW(
      compositionToDevTools(Value(Map{{"text", "ab"}, {"selectionStart", 2}, {"selectionEnd", 1}})),
      ArgumentError);
  EXPECT_EQ(commitTextToDevTools(Value(Map{{"text", "ü"}}))["text"], "ü");
  // Text is required here: a missing field is an error and not an empty commit.
  EXPECT_THROW(commitTextToDevTools(Value(Map{})), ArgumentError);
}

}  // namespace
}  // namespace host
