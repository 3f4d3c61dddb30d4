// The page's accessibility tree with its frames' documents: each frame's document hangs under
// its owner element's node, with ids of its own and boxes in the page's viewport, and the UI's
// copy stays whole through resets and removals; the page's limits hold for all together.

#include "host/webview/accessibility_forest.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace host {
namespace {

using messaging::Map;
using messaging::Value;

Json axNode(std::string id, const char* role, std::vector<std::string> children,
            std::string name = "", int backend = 0, bool focused = false) {
  Json node{{"nodeId", id},
            {"ignored", false},
            {"role", {{"type", "role"}, {"value", role}}},
            {"name", {{"type", "computedString"}, {"value", name}}},
            {"properties", Json::array()},
            {"childIds", children}};
  if (focused) {
    node["properties"].push_back(
        Json{{"name", "focused"}, {"value", {{"type", "boolean"}, {"value", true}}}});
  }
  if (backend != 0) node["backendDOMNodeId"] = backend;
  return node;
}

// A document's layout: each backend node's box, the document scrolled by `scrollY`.
Json layout(std::vector<std::pair<int, std::array<double, 4>>> boxes, double scrollY = 0) {
  Json backendIds = Json::array();
  Json nodeIndex = Json::array();
  Json bounds = Json::array();
  for (const auto& [backend, box] : boxes) {
    nodeIndex.push_back(backendIds.size());
    backendIds.push_back(backend);
    bounds.push_back({box[0], box[1], box[2], box[3]});
  }
  return Json{{"documents",
               {{{"scrollOffsetX", 0},
                 {"scrollOffsetY", scrollY},
                 {"nodes", {{"backendNodeId", backendIds}}},
                 {"layout", {{"nodeIndex", nodeIndex}, {"bounds", bounds}}}}}}};
}

// The page: a heading and a frame's owner element (backend 50) at 40, 120 in the viewport.
Json pageTree() {
  return Json::array({axNode("1", "RootWebArea", {"2", "3"}, "Team calendar", 1),
                      axNode("2", "heading", {}, "Team calendar", 2),
                      axNode("3", "Iframe", {}, "Leave balance", 50)});
}
Json pageLayout(double scrollY = 0) {
  return layout({{2, {10, 10, 200, 24}}, {50, {40, 120, 410, 210}}}, scrollY);
}

// A frame's document: a heading and a button, and an owner element (backend 9) of a frame of
// its own at 200, 20. The engine's ids start at 1 in every document.
Json frameTree(const std::string& heading = "Leave balance", bool focusButton = false) {
  return Json::array({axNode("1", "RootWebArea", {"2", "3", "4"}, heading, 1),
                      axNode("2", "heading", {}, heading, 2),
                      axNode("3", "button", {}, "Book leave", 7, focusButton),
                      axNode("4", "Iframe", {}, "Approvals", 9)});
}
Json frameLayout() {
  return layout({{2, {10, 20, 150, 22}}, {7, {10, 80, 120, 30}}, {9, {200, 20, 180, 150}}});
}

// The UI's copy, as the protocol has it.
class UiCopy {
 public:
  void apply(const std::optional<Value>& update) {
    if (!update) return;
    const Map& map = update->asMap();
    if (map.find("reset")->asBool()) nodes_.clear();
    for (const Value& id : map.find("removed")->asList()) nodes_.erase(id.asInt());
    for (const Value& node : map.find("nodes")->asList()) {
      nodes_[node.asMap().find("id")->asInt()] = node;
    }
    root_ = map.find("root")->asInt();
    focus_ = map.find("focus")->asInt();
  }
  // The node reached from the root with this name (and role), children in order.
  const Map* find(const std::string& role, const std::string& name) const {
    std::vector<std::int64_t> stack{root_};
    std::set<std::int64_t> seen;
    while (!stack.empty()) {
      const auto found = nodes_.find(stack.back());
      stack.pop_back();
      if (found == nodes_.end() || !seen.insert(found->first).second) continue;
      const Map& node = found->second.asMap();
      if (node.find("role")->asString() == role && node.find("name")->asString() == name) {
        return &node;
      }
      const auto& children = node.find("children")->asList();
      for (auto child = children.rbegin(); child != children.rend(); ++child) {
        stack.push_back(child->asInt());
      }
    }
    return nullptr;
  }
  // Nodes the root does not reach, or children the copy does not hold.
  bool whole() const {
    std::size_t reached = 0;
    std::vector<std::int64_t> stack{root_};
    while (!stack.empty()) {
      const auto found = nodes_.find(stack.back());
      stack.pop_back();
      if (found == nodes_.end()) return false;
      ++reached;
      for (const Value& child : found->second.asMap().find("children")->asList()) {
        stack.push_back(child.asInt());
      }
    }
    return reached == nodes_.size();
  }
  const Map* node(std::int64_t id) const {
    const auto found = nodes_.find(id);
    return found == nodes_.end() ? nullptr : &found->second.asMap();
  }
  std::size_t size() const { return nodes_.size(); }
  std::int64_t focus() const { return focus_; }

 private:
  std::map<std::int64_t, Value> nodes_;
  std::int64_t root_ = 0;
  std::int64_t focus_ = 0;
};

std::int64_t idOf(const Map* node) { return node ? node->find("id")->asInt() : 0; }
std::array<double, 4> boundsOf(const Map* node) {
  const auto& list = node->find("bounds")->asList();
  return {list[0].asDouble(), list[1].asDouble(), list[2].asDouble(), list[3].asDouble()};
}
std::vector<std::int64_t> childrenOf(const Map* node) {
  std::vector<std::int64_t> children;
  for (const Value& child : node->find("children")->asList()) children.push_back(child.asInt());
  return children;
}

// The page with a frame ("outer", with a 5 px border) and a frame within that ("inner").
struct Framed {
  Framed() {
    ui.apply(forest.refresh(AccessibilityForest::kPage, pageTree(), pageLayout(), true));
    forest.addFrame("outer", AccessibilityForest::kPage, 50, {5, 5});
    ui.apply(forest.refresh("outer", frameTree(), frameLayout(), true));
    forest.addFrame("inner", "outer", 9, {0, 0});
    ui.apply(forest.refresh("inner", frameTree("Approvals"), frameLayout(), true));
  }
  AccessibilityForest forest;
  UiCopy ui;
};

TEST(AccessibilityForest, AFramesDocumentHangsUnderItsOwnerWithIdsOfItsOwnAndThePagesBoxes) {
  Framed page;
  UiCopy& ui = page.ui;
  ASSERT_TRUE(ui.whole());
  EXPECT_EQ(ui.size(), page.forest.size());
  EXPECT_EQ(ui.size(), 3u + 4u + 4u);
  const Map* owner = ui.find("Iframe", "Leave balance");
  const Map* outerRoot = ui.find("RootWebArea", "Leave balance");
  ASSERT_NE(owner, nullptr);
  ASSERT_NE(outerRoot, nullptr);
  // The same engine ids in three documents, three nodes to the UI.
  EXPECT_EQ(childrenOf(owner), (std::vector<std::int64_t>{idOf(outerRoot)}));
  EXPECT_EQ(childrenOf(ui.find("Iframe", "Approvals")),
            (std::vector<std::int64_t>{idOf(ui.find("RootWebArea", "Approvals"))}));
  // Each id leads back to its document.
  for (const char* heading : {"Team calendar", "Leave balance", "Approvals"}) {
    const auto found = page.forest.find(idOf(ui.find("heading", heading)));
    ASSERT_TRUE(found.has_value()) << heading;
    EXPECT_EQ(found->node->name, heading);
  }
  EXPECT_EQ(page.forest.find(idOf(ui.find("heading", "Approvals")))->key, "inner");

  // Boxes in the page's viewport: the outer frame's content box is at 45, 125, the inner's at
  // 245, 145; a box-less node keeps none.
  const Map* book = ui.find("button", "Book leave");
  EXPECT_EQ(boundsOf(book), (std::array<double, 4>{55, 205, 120, 30}));
  EXPECT_EQ(boundsOf(outerRoot), (std::array<double, 4>{}));
  // The inner frame's button (named as the outer's).
  const auto innerButtons = [&] {
    std::vector<std::array<double, 4>> boxes;
    for (std::int64_t id : childrenOf(ui.find("RootWebArea", "Approvals"))) {
      const Map* node = ui.node(id);
      if (node != nullptr && node->find("role")->asString() == "button") {
        boxes.push_back(boundsOf(node));
      }
    }
    return boxes;
  };
  EXPECT_EQ(innerButtons(), (std::vector<std::array<double, 4>>{{255, 225, 120, 30}}));

  // The page scrolled by 100: the frames' nodes move with their owner, in the same event.
  const auto scrolled = page.forest.updateBounds(AccessibilityForest::kPage, pageLayout(100));
  ui.apply(scrolled);
  EXPECT_EQ(boundsOf(ui.find("button", "Book leave")), (std::array<double, 4>{55, 105, 120, 30}));
  EXPECT_EQ(innerButtons(), (std::vector<std::array<double, 4>>{{255, 125, 120, 30}}));
  EXPECT_TRUE(ui.whole());
}

TEST(AccessibilityForest, TheUisCopyStaysWholeThroughNewDocumentsAndFramesThatGo) {
  Framed page;
  UiCopy& ui = page.ui;
  const std::int64_t oldBook = idOf(ui.find("button", "Book leave"));

  // A new document in the frame: its old nodes leave, the page stays.
  const auto navigated = page.forest.refresh("outer", frameTree("Next month"), frameLayout(), true);
  ASSERT_TRUE(navigated.has_value());
  EXPECT_FALSE(navigated->asMap().find("reset")->asBool());
  ui.apply(navigated);
  EXPECT_TRUE(ui.whole());
  EXPECT_NE(ui.find("heading", "Next month"), nullptr);
  EXPECT_EQ(ui.find("heading", "Leave balance"), nullptr);
  EXPECT_NE(ui.find("heading", "Team calendar"), nullptr);
  EXPECT_FALSE(page.forest.find(oldBook).has_value());

  // The page's document taken afresh: the UI forgets all, and gets the frames' nodes again.
  ui.apply(page.forest.refresh(AccessibilityForest::kPage, pageTree(), pageLayout(), true));
  EXPECT_TRUE(ui.whole());
  EXPECT_NE(ui.find("heading", "Next month"), nullptr);
  EXPECT_EQ(ui.size(), page.forest.size());

  // The outer frame goes, and the inner with it; its owner no longer lists it.
  std::vector<std::string> gone;
  ui.apply(page.forest.removeFrame("outer", &gone));
  EXPECT_EQ(gone, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_TRUE(ui.whole());
  EXPECT_EQ(ui.size(), 3u);
  EXPECT_TRUE(childrenOf(ui.find("Iframe", "Leave balance")).empty());
  EXPECT_FALSE(page.forest.has("inner"));
}

TEST(AccessibilityForest, AFrameThatLeftItsParentsProcessKeepsItsNewDocumentUnderTheOwner) {
  Framed page;
  UiCopy& ui = page.ui;
  // The outer frame's document moved to a process of its own: its new session's tree can come
  // before the old document is told gone.
  page.forest.addFrame("moved", AccessibilityForest::kPage, 50, {5, 5});
  ui.apply(page.forest.refresh("moved", frameTree("Moved"), frameLayout(), true));
  ui.apply(page.forest.removeFrame("outer"));
  EXPECT_TRUE(ui.whole());
  const Map* movedRoot = ui.find("RootWebArea", "Moved");
  ASSERT_NE(movedRoot, nullptr);
  EXPECT_EQ(childrenOf(ui.find("Iframe", "Leave balance")),
            (std::vector<std::int64_t>{idOf(movedRoot)}));
  EXPECT_EQ(ui.find("heading", "Leave balance"), nullptr);
  EXPECT_EQ(ui.size(), page.forest.size());
}

TEST(AccessibilityForest, ThePagesFocusIsWithinTheFrameItsOwnerHolds) {
  Framed page;
  UiCopy& ui = page.ui;
  bool unknown = false;
  bool added = false;
  // The frame's button has its document's focus, and the page's document the owner's.
  ui.apply(page.forest.updateNodes("outer",
                                   Json::array({axNode("3", "button", {}, "Book leave", 7)}), "3",
                                   {-1, -1}, &unknown, &added));
  EXPECT_NE(ui.focus(), idOf(ui.find("button", "Book leave")));
  ui.apply(page.forest.updateNodes(AccessibilityForest::kPage,
                                   Json::array({axNode("3", "Iframe", {}, "Leave balance", 50)}),
                                   "3", {-1, -1}, &unknown, &added));
  EXPECT_FALSE(unknown);
  EXPECT_EQ(ui.focus(), idOf(ui.find("button", "Book leave")));
  // The inner frame's owner has it, with nothing focused within: its document.
  ui.apply(page.forest.updateNodes("outer",
                                   Json::array({axNode("4", "Iframe", {}, "Approvals", 9)}), "4",
                                   {-1, -1}, &unknown, &added));
  EXPECT_EQ(ui.focus(), idOf(ui.find("RootWebArea", "Approvals")));
  // A refresh whose engine names no focused node (the focused frame is another) keeps it.
  ui.apply(page.forest.refresh(AccessibilityForest::kPage, pageTree(), pageLayout(), false));
  EXPECT_EQ(ui.focus(), idOf(ui.find("RootWebArea", "Approvals")));
  // The frame gone, the focus is the page's again.
  ui.apply(page.forest.removeFrame("outer"));
  EXPECT_EQ(ui.focus(), idOf(ui.find("Iframe", "Leave balance")));
}

TEST(AccessibilityForest, AFramesNodesAreTheUisOnlyWhileItsOwnerIsInItsParentsTree) {
  Framed page;
  UiCopy& ui = page.ui;
  const std::size_t all = ui.size();
  // The owner element gone from the page's tree (hidden, or removed before the frame is
  // detached): its frame's nodes, and its nested frame's, leave with it.
  const Json hidden = Json::array({axNode("1", "RootWebArea", {"2"}, "Team calendar", 1),
                                   axNode("2", "heading", {}, "Team calendar", 2)});
  ui.apply(page.forest.refresh(AccessibilityForest::kPage, hidden, pageLayout(), false));
  EXPECT_TRUE(ui.whole());
  EXPECT_EQ(ui.size(), 2u);
  // Changes meanwhile reach nobody.
  EXPECT_FALSE(page.forest.refresh("outer", frameTree("Next month"), frameLayout(), true));
  // Back: the frames come whole, as they are now.
  ui.apply(page.forest.refresh(AccessibilityForest::kPage, pageTree(), pageLayout(), false));
  EXPECT_TRUE(ui.whole());
  EXPECT_EQ(ui.size(), all);
  EXPECT_NE(ui.find("heading", "Next month"), nullptr);
  EXPECT_EQ(boundsOf(ui.find("button", "Book leave")), (std::array<double, 4>{55, 205, 120, 30}));
  // A frame whose owner is not there from the start comes only with it.
  AccessibilityForest forest;
  UiCopy fresh;
  fresh.apply(forest.refresh(AccessibilityForest::kPage, hidden, pageLayout(), true));
  forest.addFrame("outer", AccessibilityForest::kPage, 50, {5, 5});
  fresh.apply(forest.refresh("outer", frameTree(), frameLayout(), true));
  EXPECT_TRUE(fresh.whole());
  EXPECT_EQ(fresh.size(), 2u);
}

// A document of `count` buttons, each named with `nameBytes` characters.
Json buttons(std::size_t count, std::size_t nameBytes, int owner = 0) {
  Json nodes = Json::array();
  std::vector<std::string> children;
  for (std::size_t i = 0; i < count; ++i) children.push_back(std::to_string(i + 2));
  if (owner != 0) children.push_back("frame");
  nodes.push_back(axNode("1", "RootWebArea", children, "", 1));
  for (std::size_t i = 0; i < count; ++i) {
    nodes.push_back(axNode(std::to_string(i + 2), "button", {}, std::string(nameBytes, 'x')));
  }
  if (owner != 0) nodes.push_back(axNode("frame", "Iframe", {}, "", owner));
  return nodes;
}

TEST(AccessibilityForest, ThePagesLimitsHoldForItWithItsFrames) {
  struct Case {
    const char* what;
    std::size_t pageNodes, frameNodes, nameBytes;
  };
  for (const Case& c :
       {Case{"nodes", 15000, 10000, 1}, Case{"texts", 1500, 1500, kMaxAccessibleTextBytes}}) {
    SCOPED_TRACE(c.what);
    AccessibilityForest forest;
    UiCopy ui;
    ui.apply(forest.refresh(AccessibilityForest::kPage, buttons(c.pageNodes, c.nameBytes, 50),
                            Json(), true));
    forest.addFrame("frame", AccessibilityForest::kPage, 50, {});
    ui.apply(forest.refresh("frame", buttons(c.frameNodes, c.nameBytes), Json(), true));
    EXPECT_LE(forest.size(), kMaxAccessibilityNodes);
    EXPECT_LE(
        forest.tree(AccessibilityForest::kPage)->textBytes() + forest.tree("frame")->textBytes(),
        kMaxAccessibleTreeTextBytes);
    // The frame got what the page left, no more and no less.
    EXPECT_GT(forest.tree("frame")->size(), 1u);
    EXPECT_EQ(ui.size(), forest.size());
    EXPECT_TRUE(ui.whole());
  }
}

}  // namespace
}  // namespace host
