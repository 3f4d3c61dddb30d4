// The host's copy of a page's accessibility tree: what of the engine's tree reaches the UI, and
// that a refresh tells only what changed.

#include "host/webview/accessibility_tree.h"

#include <gtest/gtest.h>

#include "protocol/accessibility_protocol.h"

namespace host {
namespace {

namespace state = protocol::accessibility_state;
using messaging::Value;

Json property(const char* name, Json value, const char* type = "boolean") {
  return Json{{"name", name}, {"value", {{"type", type}, {"value", std::move(value)}}}};
}

Json axNode(std::string id, const char* role, std::vector<std::string> children,
            std::string name = "", Json properties = Json::array(), int backend = 0) {
  Json node{{"nodeId", id},
            {"ignored", false},
            {"role", {{"type", "role"}, {"value", role}}},
            {"name", {{"type", "computedString"}, {"value", name}}},
            {"properties", std::move(properties)},
            {"childIds", children}};
  if (backend != 0) node["backendDOMNodeId"] = backend;
  return node;
}

// A sign-in form: the root, a wrapper the engine ignores, a heading with its text (and that
// text's line box), a required text field (and its inner editor) and a checkbox.
Json signInTree(const std::string& userValue = "") {
  Json wrapper = axNode("8", "none", {"11", "3", "6"});
  wrapper["ignored"] = true;
  wrapper["parentId"] = "2";
  Json field =
      axNode("3", "textbox", {"13"}, "Username",
             {property("focusable", true), property("required", true),
              property("editable", "plaintext", "token"), property("invalid", "false", "token")},
             30);
  field["value"] = {{"type", "string"}, {"value", userValue}};
  return Json::array(
      {axNode("2", "RootWebArea", {"8"}, "Sign in", {property("focused", true)}, 1), wrapper,
       axNode("11", "heading", {"30"}, "Sign in", {property("level", 1, "integer")}, 11),
       axNode("30", "StaticText", {"-100"}, "Sign in", Json::array(), 12),
       axNode("-100", "InlineTextBox", {}, "Sign in"), field,
       // The field's inner editor.
       axNode("13", "generic", {}, "", {property("editable", "plaintext", "token")}),
       axNode("6", "checkbox", {}, "Remember me", {property("checked", "mixed", "tristate")}, 40)});
}

// A layout with the field's box at (100, 250) in the document, scrolled down by 200.
Json snapshot() {
  return Json{{"documents",
               {{{"scrollOffsetX", 0},
                 {"scrollOffsetY", 200},
                 {"nodes", {{"backendNodeId", {1, 30, 40}}}},
                 {"layout",
                  {{"nodeIndex", {0, 1}}, {"bounds", {{0, 0, 800, 600}, {100, 250, 300, 24}}}}}}}}};
}

const messaging::List& listAt(const Value& update, const char* key) {
  return update.asMap().find(key)->asList();
}

TEST(AccessibilityTree, KeepsWhatTheUserCanPerceiveInDocumentOrder) {
  AccessibilityTree tree;
  const auto update = tree.refresh(signInTree(), snapshot(), true);
  ASSERT_TRUE(update.has_value());
  EXPECT_TRUE(update->asMap().find("reset")->asBool());
  // Root, heading, its text, field and checkbox: the ignored wrapper, the line box and the
  // field's inner editor are gone.
  EXPECT_EQ(listAt(*update, "nodes").size(), 5u);
  EXPECT_EQ(tree.size(), 5u);

  const auto root = update->asMap().find("root")->asInt();
  const AccessibleNode* rootNode = tree.find(root);
  ASSERT_NE(rootNode, nullptr);
  ASSERT_EQ(rootNode->children.size(), 3u);  // the wrapper's children, in order
  const AccessibleNode* heading = tree.find(rootNode->children[0]);
  const AccessibleNode* field = tree.find(rootNode->children[1]);
  const AccessibleNode* box = tree.find(rootNode->children[2]);
  ASSERT_TRUE(heading && field && box);
  EXPECT_EQ(heading->role, "heading");
  EXPECT_EQ(heading->level, 1);
  ASSERT_EQ(heading->children.size(), 1u);
  EXPECT_EQ(tree.find(heading->children[0])->role, "StaticText");
  EXPECT_TRUE(tree.find(heading->children[0])->children.empty());
  EXPECT_EQ(field->name, "Username");
  EXPECT_TRUE(field->children.empty());
  EXPECT_EQ(field->states, state::kFocusable | state::kRequired | state::kEditable);
  EXPECT_EQ(box->states, state::kCheckable | state::kMixed);
  // Bounds from the layout, moved to the viewport; no box, no bounds.
  EXPECT_EQ(field->bounds, (std::array<double, 4>{100, 50, 300, 24}));
  EXPECT_EQ(heading->bounds, (std::array<double, 4>{}));
  EXPECT_EQ(update->asMap().find("focus")->asInt(), root);
}

TEST(AccessibilityTree, ARefreshTellsOnlyWhatChanged) {
  AccessibilityTree tree;
  ASSERT_TRUE(tree.refresh(signInTree(), snapshot(), true));
  EXPECT_FALSE(tree.refresh(signInTree(), snapshot(), false).has_value());

  // Typing into the field changes that node alone.
  auto update = tree.refresh(signInTree("demo"), snapshot(), false);
  ASSERT_TRUE(update.has_value());
  ASSERT_EQ(listAt(*update, "nodes").size(), 1u);
  const messaging::Map& changed = listAt(*update, "nodes")[0].asMap();
  EXPECT_EQ(changed.find("value")->asString(), "demo");
  EXPECT_EQ(changed.find("role")->asString(), "textbox");
  EXPECT_TRUE(listAt(*update, "removed").empty());

  // The checkbox leaves: its parent's children change, and it is removed.
  Json without = signInTree("demo");
  without[1]["childIds"] = {"11", "3"};
  without.erase(7);
  update = tree.refresh(without, snapshot(), false);
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(listAt(*update, "nodes").size(), 1u);  // the root, with two children now
  EXPECT_EQ(listAt(*update, "removed").size(), 1u);
  EXPECT_EQ(tree.size(), 4u);

  // A new document starts over: everything again, with reset.
  update = tree.refresh(without, Json(), true);
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(listAt(*update, "nodes").size(), 4u);
  EXPECT_TRUE(listAt(*update, "removed").empty());
}

TEST(AccessibilityTree, TheFocusedElementAloneAndTheBoundsAlone) {
  AccessibilityTree tree;
  ASSERT_TRUE(tree.refresh(signInTree(), snapshot(), true));
  const std::int64_t root = tree.focus();
  const AccessibleNode* fieldBefore = tree.find(tree.find(root)->children[1]);
  const std::int64_t field = fieldBefore->id;

  // The field gains the focus and a value: its node (as getPartialAXTree gives it) changes, and
  // the document, which had the focus, loses it. Children and bounds stay.
  Json fieldNode = signInTree("demo")[5];
  fieldNode["properties"].push_back(property("focused", true));
  bool unknown = true;
  bool added = true;
  auto update = tree.updateNodes(Json::array({fieldNode}), "3", {4, 4}, &unknown, &added);
  ASSERT_TRUE(update.has_value());
  EXPECT_FALSE(unknown);
  EXPECT_EQ(update->asMap().find("focus")->asInt(), field);
  EXPECT_EQ(listAt(*update, "nodes").size(), 2u);
  EXPECT_EQ(tree.find(field)->value, "demo");
  EXPECT_EQ(tree.find(field)->bounds, (std::array<double, 4>{100, 50, 300, 24}));
  EXPECT_EQ(tree.find(root)->states & state::kFocused, 0);
  EXPECT_EQ(tree.find(field)->selection, (std::array<std::int64_t, 2>{4, 4}));
  EXPECT_FALSE(
      tree.updateNodes(Json::array({fieldNode}), "3", {4, 4}, &unknown, &added).has_value());
  // Selecting all of it is a change of the field alone; a whole refresh keeps it.
  update = tree.updateNodes(Json::array({fieldNode}), "3", {0, 4}, &unknown, &added);
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(listAt(*update, "nodes").size(), 1u);
  tree.refresh(signInTree("demo"), snapshot(), false);
  EXPECT_EQ(tree.find(field)->selection, (std::array<std::int64_t, 2>{0, 4}));
  ASSERT_TRUE(
      tree.updateNodes(Json::array({fieldNode}), "3", {0, 4}, &unknown, &added).has_value());

  // The page's body takes the focus back; an element the tree does not know asks for more.
  update = tree.updateNodes(Json::array(), "", {-1, -1}, &unknown, &added);
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(tree.focus(), root);
  tree.updateNodes(Json::array({axNode("99", "button", {}, "New")}), "99", {-1, -1}, &unknown,
                   &added);
  EXPECT_TRUE(unknown);
  EXPECT_EQ(tree.focus(), root);

  // Scrolled back up: the document and the field move, the heading (no box) does not.
  Json scrolled = snapshot();
  scrolled["documents"][0]["scrollOffsetY"] = 0;
  update = tree.updateBounds(scrolled);
  ASSERT_TRUE(update.has_value());
  ASSERT_EQ(listAt(*update, "nodes").size(), 2u);
  EXPECT_EQ(tree.find(field)->bounds, (std::array<double, 4>{100, 250, 300, 24}));
  EXPECT_EQ(tree.find(root)->bounds, (std::array<double, 4>{0, 0, 800, 600}));
  EXPECT_FALSE(tree.updateBounds(scrolled).has_value());
}

TEST(AccessibilityTree, AReplacedTextFromItsElementsNodesAlone) {
  AccessibilityTree tree;
  ASSERT_TRUE(tree.refresh(signInTree(), snapshot(), true));
  const std::int64_t root = tree.focus();
  const std::int64_t heading = tree.find(root)->children[0];
  const std::int64_t oldText = tree.find(heading)->children[0];

  // The heading's text replaced (textContent): the heading with its relatives and the new
  // text.
  Json headingNode =
      axNode("11", "heading", {"31"}, "Welcome", {property("level", 1, "integer")}, 11);
  headingNode["parentId"] = "8";
  Json text = axNode("31", "StaticText", {"-101"}, "Welcome", Json::array(), 13);
  text["parentId"] = "11";
  // (The answer leaves the text's line box out.)
  Json answer = Json::array({headingNode, text});
  bool unknown = true;
  bool added = false;
  auto update = tree.updateNodes(answer, "", {-1, -1}, &unknown, &added);
  ASSERT_TRUE(update.has_value());
  EXPECT_FALSE(unknown);
  EXPECT_TRUE(added);
  EXPECT_EQ(listAt(*update, "removed"), (messaging::List{oldText}));
  ASSERT_EQ(tree.find(heading)->children.size(), 1u);
  const AccessibleNode* fresh = tree.find(tree.find(heading)->children[0]);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->name, "Welcome");
  EXPECT_EQ(tree.find(heading)->name, "Welcome");
  EXPECT_EQ(tree.find(oldText), nullptr);

  // A new node with children of its own is for the whole tree to place.
  Json withList = headingNode;
  withList["childIds"] = {"31", "40"};
  Json list = axNode("40", "list", {"41"});
  list["parentId"] = "11";
  tree.updateNodes(Json::array({withList, text, list}), "", {-1, -1}, &unknown, &added);
  EXPECT_TRUE(unknown);
  EXPECT_EQ(tree.find(heading)->children.size(), 1u);
}

TEST(AccessibilityTree, AHostilePageIsBounded) {
  // A long list, deeper than any recursion would survive, with an overlong name.
  Json nodes = Json::array();
  const int count = static_cast<int>(kMaxAccessibilityNodes) + 50;
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> children;
    if (i + 1 < count) children.push_back(std::to_string(i + 1));
    Json node = axNode(std::to_string(i), i == 0 ? "RootWebArea" : "group", children,
                       i == 0 ? std::string(kMaxAccessibleTextBytes + 10, 'x') : "");
    if (i > 0) node["parentId"] = std::to_string(i - 1);
    nodes.push_back(std::move(node));
  }
  AccessibilityTree tree;
  ASSERT_TRUE(tree.refresh(nodes, Json(), true).has_value());
  EXPECT_EQ(tree.size(), kMaxAccessibilityNodes);
  EXPECT_EQ(tree.find(1)->name.size(), kMaxAccessibleTextBytes);

  // Long texts everywhere: the tree's texts together stay within their bound.
  Json wordy = Json::array();
  const int fields = 300;
  std::vector<std::string> children;
  for (int i = 1; i <= fields; ++i) children.push_back(std::to_string(i));
  wordy.push_back(axNode("0", "RootWebArea", children));
  for (int i = 1; i <= fields; ++i) {
    Json field = axNode(std::to_string(i), "textbox", {}, std::string(5000, 'n'));
    field["parentId"] = "0";
    field["value"] = {{"type", "string"},
                      {"value", std::string(kMaxAccessibleValueBytes + 1, 'v')}};
    wordy.push_back(std::move(field));
  }
  AccessibilityTree wordyTree;
  ASSERT_TRUE(wordyTree.refresh(wordy, Json(), true).has_value());
  std::size_t total = 0;
  for (std::int64_t id = 1; id <= fields + 1; ++id) {
    const AccessibleNode* node = wordyTree.find(id);
    ASSERT_NE(node, nullptr);
    EXPECT_LE(node->value.size(), kMaxAccessibleValueBytes);
    total += node->name.size() + node->value.size() + node->description.size();
  }
  EXPECT_EQ(wordyTree.find(2)->value.size(), kMaxAccessibleValueBytes);
  EXPECT_LE(total, kMaxAccessibleTreeTextBytes);
  EXPECT_GT(total, kMaxAccessibleTreeTextBytes - kMaxAccessibleValueBytes);
  for (std::int64_t id = 1; id <= static_cast<std::int64_t>(kMaxAccessibilityNodes); ++id) {
    const AccessibleNode* node = tree.find(id);
    ASSERT_NE(node, nullptr);
    for (std::int64_t child : node->children) ASSERT_NE(tree.find(child), nullptr);
  }
}

TEST(AccessibilityTree, ARangeWidgetsBounds) {
  Json slider = axNode("5", "slider", {}, "Days",
                       {property("valuemin", 0.5, "number"), property("valuemax", 10, "number")});
  slider["value"] = {{"type", "number"}, {"value", 3}};
  slider["parentId"] = "1";
  AccessibilityTree tree;
  ASSERT_TRUE(tree.refresh(Json::array({axNode("1", "RootWebArea", {"5"}), slider}), Json(), true));
  const AccessibleNode* node = tree.find(tree.find(1)->children[0]);
  EXPECT_EQ(node->value, "3");
  EXPECT_EQ(node->range, (std::array<double, 2>{0.5, 10}));
}

TEST(AccessibilityTree, StatesOfTheEngineProperties) {
  struct Case {
    Json properties;
    std::int64_t states;
  };
  const Case cases[] = {
      {Json::array(), 0},
      {{property("focused", true), property("focusable", true)},
       state::kFocused | state::kFocusable},
      {{property("focused", false)}, 0},
      {{property("checked", "true", "tristate")}, state::kCheckable | state::kChecked},
      {{property("checked", "false", "tristate")}, state::kCheckable},
      {{property("pressed", "true", "tristate")}, state::kCheckable | state::kPressed},
      {{property("expanded", true)}, state::kExpanded},
      {{property("expanded", false)}, state::kCollapsed},
      {{property("disabled", true), property("readonly", true)},
       state::kDisabled | state::kReadOnly},
      {{property("invalid", "true", "token")}, state::kInvalid},
      {{property("invalid", "spelling", "token")}, state::kInvalid},
      {{property("invalid", "false", "token")}, 0},
      {{property("hasPopup", "listbox", "token")}, state::kHasPopup},
      {{property("selected", true), property("multiselectable", true)},
       state::kSelected | state::kMultiSelectable},
      {{property("multiline", true), property("editable", "richtext", "token")},
       state::kMultiLine | state::kEditable},
      {{property("modal", true), property("busy", true), property("visited", true)},
       state::kModal | state::kBusy | state::kVisited},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accessibleStates(Json{{"properties", c.properties}}), c.states) << c.properties;
  }
}

}  // namespace
}  // namespace host
