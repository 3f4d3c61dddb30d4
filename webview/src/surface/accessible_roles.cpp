/*
 * Translates the engine's accessibility vocabulary into Qt's. A role name goes through a fixed
 * table first, because the state translation and the role predicates all work on the Qt role that
 * comes out. States arrive as a bit set; most bits become one flag each, while a few flags are
 * derived from several bits or from the role. The two states left over are put into words and
 * joined to the node's description. Nothing here depends on earlier calls: the table is the one
 * thing kept, and it is constant.
 */
#include "webview/src/surface/accessible_roles.h"

#include <string>
#include <unordered_map>

#include "protocol/accessibility_protocol.h"

namespace webview {

QAccessible::Role accessibleRole(std::string_view engineRole) {
  using R = QAccessible::Role;
  // Keys match exactly and by case, so each spelling needs its own row, as "img" and "image" have.
  // The views point at string literals, which live as long as the program. If a key were entered
  // twice, the first row would silently win.
  static const std::unordered_map<std::string_view, R> kRoles{
      {"RootWebArea", R::WebDocument},
      {"WebArea", R::WebDocument},
      {"Iframe", R::WebDocument},
      {"heading", R::Heading},
      {"paragraph", R::Paragraph},
      {"StaticText", R::StaticText},
      {"LabelText", R::StaticText},
      {"LineBreak", R::Whitespace},
      {"link", R::Link},
      {"button", R::Button},
      {"PopUpButton", R::ComboBox},
      {"textbox", R::EditableText},
      {"searchbox", R::EditableText},
      {"TextFieldWithComboBox", R::EditableText},
      {"checkbox", R::CheckBox},
      {"switch", R::CheckBox},
      {"menuitemcheckbox", R::CheckBox},
      {"radio", R::RadioButton},
      {"menuitemradio", R::RadioButton},
      {"combobox", R::ComboBox},
      {"MenuListPopup", R::List},
      {"listbox", R::List},
      {"option", R::ListItem},
      {"MenuListOption", R::ListItem},
      {"list", R::List},
      {"listitem", R::ListItem},
      {"ListMarker", R::StaticText},
      {"DescriptionList", R::List},
      {"term", R::ListItem},
      {"definition", R::Paragraph},
      {"table", R::Table},
      {"grid", R::Table},
      {"treegrid", R::Tree},
      {"row", R::Row},
      {"cell", R::Cell},
      {"gridcell", R::Cell},
      {"columnheader", R::ColumnHeader},
      {"rowheader", R::RowHeader},
      {"img", R::Graphic},
      {"image", R::Graphic},
      {"figure", R::Grouping},
      {"Canvas", R::Canvas},
      {"math", R::Equation},
      {"form", R::Form},
      {"dialog", R::Dialog},
      {"alertdialog", R::Dialog},
      {"alert", R::AlertMessage},
      {"status", R::StatusBar},
      {"log", R::Section},
      {"note", R::Note},
      {"tooltip", R::ToolTip},
      {"progressbar", R::ProgressBar},
      {"meter", R::ProgressBar},
      {"slider", R::Slider},
      {"spinbutton", R::SpinBox},
      {"scrollbar", R::ScrollBar},
      {"separator", R::Separator},
      {"tab", R::PageTab},
      {"tablist", R::PageTabList},
      {"tabpanel", R::Pane},
      {"menu", R::PopupMenu},
      {"menubar", R::MenuBar},
      {"menuitem", R::MenuItem},
      {"toolbar", R::ToolBar},
      {"tree", R::Tree},
      {"treeitem", R::TreeItem},
      {"complementary", R::ComplementaryContent},
      {"contentinfo", R::Footer},
      {"banner", R::Section},
      {"main", R::Section},
      {"navigation", R::Section},
      {"region", R::Section},
      {"search", R::Section},
      {"article", R::Section},
      {"section", R::Section},
      {"generic", R::Section},
      {"group", R::Grouping},
      {"radiogroup", R::Grouping},
      {"Details", R::Grouping},
      {"DisclosureTriangle", R::Button},
  };
  const auto found = kRoles.find(engineRole);
  return found == kRoles.end() ? R::Grouping : found->second;
}

// Pass the role that accessibleRole gave for the same node: checkable, selectable, linked and
// selectableText depend on it.
QAccessible::State accessibleState(std::int64_t states, QAccessible::Role role) {
  namespace s = protocol::accessibility_state;
  const auto has = [states](std::int64_t bit) { return (states & bit) != 0; };
  QAccessible::State state;
  state.focusable = has(s::kFocusable);
  state.focused = has(s::kFocused);
  state.disabled = has(s::kDisabled);
  state.selected = has(s::kSelected);
  state.expanded = has(s::kExpanded);
  state.collapsed = has(s::kCollapsed);
  // Either bit shows that the node can open. With neither, all three flags stay off, so a plain
  // node isn't presented as collapsed.
  state.expandable = has(s::kExpanded) || has(s::kCollapsed);
  state.editable = has(s::kEditable);
  state.readOnly = has(s::kReadOnly);
  state.multiLine = has(s::kMultiLine);
  state.multiSelectable = has(s::kMultiSelectable);
  state.hasPopup = has(s::kHasPopup);
  state.busy = has(s::kBusy);
  state.modal = has(s::kModal);
  state.traversed = has(s::kVisited);
  state.offscreen = has(s::kOffscreen);
  // The role is enough by itself: a "switch" maps to CheckBox and so is checkable even when its
  // kCheckable bit is clear.
  state.checkable =
      has(s::kCheckable) || role == QAccessible::CheckBox || role == QAccessible::RadioButton;
  state.checked = has(s::kChecked) || has(s::kPressed);
  state.checkStateMixed = has(s::kMixed);
  // A toggle button that is on shows pressed too.
  state.pressed = has(s::kPressed);
  // Judged by role alone, so "option" and "listitem", both mapped to ListItem, come out alike.
  state.selectable = role == QAccessible::ListItem || role == QAccessible::PageTab ||
                     role == QAccessible::TreeItem || role == QAccessible::Cell;
  state.linked = role == QAccessible::Link;
  state.selectableText = role == QAccessible::EditableText || role == QAccessible::StaticText;
  return state;
}

// Goes by the role, not the editable state: "TextFieldWithComboBox" counts, while "combobox",
// mapped to ComboBox, doesn't.
bool isTextField(QAccessible::Role role) { return role == QAccessible::EditableText; }

bool isRange(QAccessible::Role role) {
  return role == QAccessible::Slider || role == QAccessible::ProgressBar ||
         role == QAccessible::SpinBox || role == QAccessible::ScrollBar;
}

// Several engine roles get in through a shared Qt role: "PopUpButton" as ComboBox,
// "DisclosureTriangle" as Button. The disabled state isn't considered here.
bool isPressable(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Link:
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::TreeItem:
    case QAccessible::ComboBox:
      return true;
    default:
      return false;
  }
}

std::string describedWithStates(const std::string& description, std::int64_t states) {
  namespace s = protocol::accessibility_state;
  std::string described = description;
  // The order of this list is the order of the words. "Email" with both bits gives "Email,
  // required, invalid entry"; with neither it comes back unchanged.
  for (const auto& [bit, words] :
       {std::pair{s::kRequired, "required"}, std::pair{s::kInvalid, "invalid entry"}}) {
    if ((states & bit) == 0) continue;
    // The comma goes in only after earlier text, so a node with no description reads "required"
    // and not ", required".
    if (!described.empty()) described += ", ";
    described += words;
  }
  return described;
}

}  // namespace webview
