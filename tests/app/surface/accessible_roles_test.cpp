// How the engine's accessibility roles and states read as Qt's (and so as AT-SPI's).

#include "webview/src/surface/accessible_roles.h"

#include <gtest/gtest.h>

#include "protocol/accessibility_protocol.h"

namespace surface_testing {
namespace {

namespace s = protocol::accessibility_state;
using R = QAccessible::Role;

// Several engine names may share one Qt role, as "textbox" and "searchbox" do, so the mapping
// can't be reversed. Code that needs the finer distinction has to look at the engine's name and
// not at the Qt role.
TEST(AccessibleRoles, EngineRolesAsQtRoles) {
  const std::pair<const char*, R> cases[] = {
      {"RootWebArea", R::WebDocument},
      {"heading", R::Heading},
      {"paragraph", R::Paragraph},
      {"StaticText", R::StaticText},
      {"link", R::Link},
      {"button", R::Button},
      {"textbox", R::EditableText},
      {"searchbox", R::EditableText},
      {"checkbox", R::CheckBox},
      {"switch", R::CheckBox},
      {"radio", R::RadioButton},
      {"combobox", R::ComboBox},
      {"listbox", R::List},
      {"option", R::ListItem},
      {"list", R::List},
      {"listitem", R::ListItem},
      {"table", R::Table},
      {"row", R::Row},
      {"cell", R::Cell},
      {"columnheader", R::ColumnHeader},
      {"img", R::Graphic},
      {"form", R::Form},
      {"dialog", R::Dialog},
      {"alert", R::AlertMessage},
      {"progressbar", R::ProgressBar},
      {"slider", R::Slider},
      {"spinbutton", R::SpinBox},
      {"tab", R::PageTab},
      {"tablist", R::PageTabList},
      {"menuitem", R::MenuItem},
      {"contentinfo", R::Footer},
      {"complementary", R::ComplementaryContent},
      {"navigation", R::Section},
      {"generic", R::Section},
      {"group", R::Grouping},
      {"separator", R::Separator},
      // Roles this table does not know still hold their children.
      {"somethingNew", R::Grouping},
      {"", R::Grouping},
  };
  // A failed EXPECT does not stop the loop, so one run reports every wrong entry, each with its
  // engine name.
  for (const auto& [engineRole, role] : cases) {
    EXPECT_EQ(webview::accessibleRole(engineRole), role) << engineRole;
  }
}

// The state depends on the role as well as on the bits: a radio button with no bits set still has
// to come out checkable. Each case therefore passes both.
TEST(AccessibleRoles, EngineStatesAsQtStates) {
  struct Case {
    const char* what;
    std::int64_t states;
    R role;
    // A lambda without captures converts to a plain function pointer, so each row can carry its
    // own checks. Apart from the "nothing" row, which compares the whole state, a row tests just
    // the flags it names, and an extra flag elsewhere goes unnoticed.
    void (*expect)(const QAccessible::State&);
  };
  // Some Qt flags are derived from others. For example, kCheckable | kPressed on a button must
  // give checkable, pressed and also checked, while kCheckable | kMixed gives checkStateMixed with
  // checked left off.
  const Case cases[] = {
      {"nothing", 0, R::Section,
       [](const QAccessible::State& q) { EXPECT_EQ(q, QAccessible::State()); }},
      {"a focused field", s::kFocusable | s::kFocused | s::kEditable, R::EditableText,
       [](const QAccessible::State& q) {
         // selectableText has no bit of its own among the inputs; it has to follow from the
         // editable field.
         EXPECT_TRUE(q.focusable && q.focused && q.editable && q.selectableText);
         EXPECT_FALSE(q.readOnly || q.disabled);
       }},
      {"a read-only multi-line field", s::kReadOnly | s::kMultiLine, R::EditableText,
       [](const QAccessible::State& q) { EXPECT_TRUE(q.readOnly && q.multiLine); }},
      {"an unchecked checkbox", s::kCheckable, R::CheckBox,
       [](const QAccessible::State& q) { EXPECT_TRUE(q.checkable && !q.checked); }},
      {"a checked checkbox", s::kCheckable | s::kChecked, R::CheckBox,
       [](const QAccessible::State& q) { EXPECT_TRUE(q.checkable && q.checked); }},
      {"a mixed checkbox", s::kCheckable | s::kMixed, R::CheckBox,
       [](const QAccessible::State& q) { EXPECT_TRUE(q.checkStateMixed && !q.checked); }},
      {"a radio button without a checked property", 0, R::RadioButton,
       [](const QAccessible::State& q) { EXPECT_TRUE(q.checkable); }},
      {"a toggle button that is on", s::kCheckable | s::kPressed, R::Button,
       [](const QAccessible::State& q) { EXPECT_TRUE(q.checkable && q.pressed && q.checked); }},
      {"an open list", s::kExpanded | s::kHasPopup, R::ComboBox,
       [](const QAccessible::State& q) {
         // Both kExpanded and kCollapsed imply expandable, but an open list must not also read as
         // collapsed.
         EXPECT_TRUE(q.expanded && q.expandable && q.hasPopup && !q.collapsed);
       }},
      {"a closed list", s::kCollapsed, R::ComboBox,
       [](const QAccessible::State& q) { EXPECT_TRUE(q.collapsed && q.expandable); }},
      {"a selected option", s::kSelected, R::ListItem,
       [](const QAccessible::State& q) { EXPECT_TRUE(q.selected && q.selectable); }},
      // Qt's `invalid` is an object that is gone: an invalid entry is said in the description.
      {"a disabled, invalid field", s::kDisabled | s::kInvalid, R::EditableText,
       [](const QAccessible::State& q) { EXPECT_TRUE(q.disabled && !q.invalid); }},
      {"a visited link", s::kVisited | s::kFocusable, R::Link,
       [](const QAccessible::State& q) { EXPECT_TRUE(q.traversed && q.linked && q.focusable); }},
      {"a busy modal dialog", s::kBusy | s::kModal, R::Dialog,
       [](const QAccessible::State& q) { EXPECT_TRUE(q.busy && q.modal); }},
      {"a multi-select list", s::kMultiSelectable, R::List,
       [](const QAccessible::State& q) { EXPECT_TRUE(q.multiSelectable); }},
  };
  for (const Case& c : cases) {
    // The expectations sit inside the lambdas and don't print the row's name, so the trace adds it
    // to their failures.
    SCOPED_TRACE(c.what);
    c.expect(webview::accessibleState(c.states, c.role));
  }
}

// These predicates take the Qt role, after the mapping, so engine roles that share a Qt role get
// the same answer. "option" and "listitem" both become ListItem, and both therefore count as
// pressable.
TEST(AccessibleRoles, WhatARoleOffers) {
  EXPECT_TRUE(webview::isTextField(R::EditableText));
  EXPECT_FALSE(webview::isTextField(R::StaticText));
  for (R role : {R::Link, R::Button, R::CheckBox, R::RadioButton, R::ListItem, R::ComboBox}) {
    EXPECT_TRUE(webview::isPressable(role)) << role;
  }
  // A text field belongs here too: EditableText is a text field but neither pressable nor a range.
  for (R role : {R::StaticText, R::Heading, R::EditableText, R::WebDocument}) {
    EXPECT_FALSE(webview::isPressable(role)) << role;
  }
  // The role alone decides what is a range, so a progress bar counts just as a slider does.
  for (R role : {R::Slider, R::ProgressBar, R::SpinBox}) EXPECT_TRUE(webview::isRange(role));
  EXPECT_FALSE(webview::isRange(R::EditableText));
}

// The parts are joined by ", " in a fixed order: description, "required", "invalid entry". An
// empty description leaves no leading comma, and a state that Qt has a flag for, such as kFocused,
// adds no words.
TEST(AccessibleStates, WhatQtHasNoFlagForIsSaidInTheDescription) {
  namespace s = protocol::accessibility_state;
  const struct {
    std::string description;
    std::int64_t states;
    std::string said;
  } cases[] = {
      {"", 0, ""},
      {"Your work e-mail", 0, "Your work e-mail"},
      {"", s::kRequired, "required"},
      {"Your work e-mail", s::kRequired | s::kInvalid, "Your work e-mail, required, invalid entry"},
      {"", s::kInvalid | s::kFocused, "invalid entry"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(webview::describedWithStates(c.description, c.states), c.said) << c.said;
  }
}

}  // namespace
}  // namespace surface_testing
