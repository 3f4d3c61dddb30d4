// The UI's copy of the page's accessibility tree: applying the host's events, and what each
// one changed.

#include "webview/src/accessibility_model.h"

#include <gtest/gtest.h>

#include "messaging/errors.h"

namespace webview {
namespace {

using messaging::List;
using messaging::Map;
using messaging::Value;

// The bounds mix ints with a double on purpose: the model has to read them all as doubles, {1,
// 2.5, 30, 40}.
Value node(std::int64_t id, const char* role, const char* name, List children = {},
           const char* value = "", std::int64_t states = 0) {
  return Map{{"id", id},
             {"role", role},
             {"name", name},
             {"description", ""},
             {"value", value},
             {"states", states},
             {"level", 0},
             {"children", std::move(children)},
             {"bounds", List{1, 2.5, 30, 40}}};
}

// The root is 1 in every update, so a tree built with this needs a node 1.
Value update(bool reset, std::int64_t focus, List nodes, List removed = {}) {
  return Map{{"reset", reset},
             {"root", 1},
             {"focus", focus},
             {"nodes", std::move(nodes)},
             {"removed", std::move(removed)}};
}

// A document with a heading and a field.
Value signIn() {
  // Focus starts on the root, 1, and every value is empty and every state 0; the tests below
  // measure their changes against that.
  return update(true, 1,
                {node(1, "RootWebArea", "Sign in", {2, 3}), node(2, "heading", "Sign in"),
                 node(3, "textbox", "Username")});
}

TEST(PageAccessibilityModel, ANewDocumentReplacesEverything) {
  PageAccessibilityModel model;
  PageNodeChanges changes = model.apply(signIn());
  EXPECT_TRUE(changes.reset);
  EXPECT_EQ(changes.added.size(), 3u);
  EXPECT_TRUE(changes.focusChanged);
  EXPECT_EQ(model.root(), 1);
  EXPECT_EQ(model.find(3)->parent, 1);
  // The index counts from 0: the root's children are {2, 3}, so node 3 is at 1.
  EXPECT_EQ(model.indexInParent(3), 1);
  EXPECT_EQ(model.find(3)->bounds, (std::array<double, 4>{1, 2.5, 30, 40}));

  // Node 1 appears in both documents, which shows that a reset does not merge nodes by id.
  changes = model.apply(
      update(true, 5, {node(1, "RootWebArea", "Dashboard", {5}), node(5, "heading", "Dashboard")}));
  EXPECT_EQ(changes.removed.size(), 3u);  // the old ones, 1 included: it is a new node now
  EXPECT_EQ(changes.added.size(), 2u);
  EXPECT_EQ(model.size(), 2u);
  EXPECT_EQ(model.find(3), nullptr);
  EXPECT_EQ(model.focus(), 5);
}

TEST(PageAccessibilityModel, TellsWhatEachUpdateChanged) {
  PageAccessibilityModel model;
  model.apply(signIn());

  // Typing into the focused field: its value and states.
  PageNodeChanges changes =
      model.apply(update(false, 3, {node(3, "textbox", "Username", {}, "demo", 2)}));
  // Only node 3 was sent, with "demo" for "" and states 2 for 0, so it is listed once as revalued
  // and once as restated, each entry keeping the old value. Focus moves from 1 to 3.
  ASSERT_EQ(changes.revalued.size(), 1u);
  EXPECT_EQ(changes.revalued[0].before, "");
  EXPECT_EQ(model.find(3)->value, "demo");
  ASSERT_EQ(changes.restated.size(), 1u);
  EXPECT_EQ(changes.restated[0].before, 0);
  EXPECT_TRUE(changes.focusChanged);
  EXPECT_TRUE(changes.renamed.empty());
  EXPECT_EQ(model.find(3)->parent, 1);  // kept from before

  // The heading goes and a button comes: the root's children change.
  changes = model.apply(update(
      false, 3, {node(1, "RootWebArea", "Sign in", {3, 4}), node(4, "button", "Sign in")}, {2}));
  EXPECT_EQ(changes.removed, std::vector<std::int64_t>{2});
  EXPECT_EQ(changes.added, std::vector<std::int64_t>{4});
  // Reordered lists the parent whose child list changed, here from {2, 3} to {3, 4}, and not the
  // children that moved. Node 3 was not sent again and stays in the tree.
  EXPECT_EQ(changes.reordered, std::vector<std::int64_t>{1});
  EXPECT_FALSE(changes.focusChanged);
  EXPECT_EQ(model.find(4)->parent, 1);
  EXPECT_EQ(model.indexInParent(4), 1);
  EXPECT_EQ(model.find(2), nullptr);

  // Everything but the name is as before, so the node counts as renamed only.
  changes = model.apply(update(false, 3, {node(4, "button", "Signing in")}));
  EXPECT_EQ(changes.renamed, std::vector<std::int64_t>{4});
}

TEST(PageAccessibilityModel, AMalformedUpdateChangesNothing) {
  PageAccessibilityModel model;
  model.apply(signIn());
  // The node carries a new value along with its bad bounds, two numbers instead of four, so
  // applying it halfway would show up as "demo" in the model.
  Value wrong = node(3, "textbox", "Username", {}, "demo");
  wrong.asMap().set("bounds", List{1, 2});
  // In turn: no map at all, a node with bad bounds, a good node beside a removed id that is a
  // string, and a reset without focus, nodes or removed.
  const Value cases[] = {
      Value("tree"),
      update(false, 3, {wrong}),
      update(false, 3, {node(3, "textbox", "Username")}, {Value("2")}),
      Map{{"reset", true}, {"root", 1}},
  };
  for (const Value& c : cases) {
    EXPECT_THROW(model.apply(c), messaging::TypeError) << c;
    // A reset that cleared the tree before noticing the missing fields would fail here.
    EXPECT_EQ(model.size(), 3u);
    EXPECT_EQ(model.find(3)->value, "");
  }
}

}  // namespace
}  // namespace webview
