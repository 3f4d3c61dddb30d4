#pragma once

// The host's copy of a page's accessibility tree, as the UI was last told of it. Each refresh
// turns the engine's full tree (Accessibility.getFullAXTree) and the page's layout
// (DOMSnapshot.captureSnapshot) into compact nodes, and tells the UI only what changed
// (protocol/accessibility_protocol.h). Nodes the engine ignores give their children to their
// parent; inline text boxes (the pieces of a text's lines) are left out. The page is
// untrusted: the node count and every text are bounded. A frame of another site has a tree of
// its own (accessibility_forest.h), with ids of its own range, boxes moved to the page's
// viewport and its document's root under its owner element's node.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/devtools/connection.h"
#include "messaging/value.h"

namespace host {

inline constexpr std::size_t kMaxAccessibilityNodes = 20000;
inline constexpr std::size_t kMaxAccessibleTextBytes = 4096;        // names, descriptions
inline constexpr std::size_t kMaxAccessibleValueBytes = 64 * 1024;  // a field's value
// All the tree's texts together: past it, later nodes' texts are cut (to nothing at worst).
inline constexpr std::size_t kMaxAccessibleTreeTextBytes = 8 * 1024 * 1024;

struct AccessibleNode {
  std::int64_t id = 0;
  std::string role;
  std::string name;
  std::string description;
  std::string value;
  std::int64_t states = 0;  // protocol::accessibility_state bits
  std::int64_t level = 0;
  std::vector<std::int64_t> children;
  std::array<double, 4> bounds{};  // x, y, width, height in CSS pixels of the viewport
  std::int64_t backendNodeId = 0;  // the DOM node, 0 for none
  std::array<std::int64_t, 2> selection{-1, -1};  // a field's, as the focus last found it
  std::array<double, 2> range{};                  // a range widget's minimum and maximum
  bool operator==(const AccessibleNode&) const = default;
};

// The states of one engine node from its "properties".
std::int64_t accessibleStates(const Json& axNode);

class AccessibilityTree {
 public:
  // Ids start after `idBase`.
  explicit AccessibilityTree(std::int64_t idBase = 0) : nextId_(idBase + 1) {}

  // Takes a new picture of the page: `axNodes` is getFullAXTree's "nodes", `snapshot`
  // captureSnapshot's reply (null: no bounds). With `reset` the old document's nodes are all
  // forgotten. The event for the UI, or nullopt when nothing it knows changed.
  std::optional<messaging::Value> refresh(const Json& axNodes, const Json& snapshot, bool reset);
  // A cheaper picture of a few elements, from their engine nodes (Accessibility.getPartialAXTree,
  // a changed element's with its relatives) and the focused element's engine node id (empty:
  // the page's body, whose document then has the focus) and selection ([-1, -1] for none): what
  // the nodes say now, where the focus is, and the children of those whose children the answer
  // holds (new leaves such as a replaced text come in, children that went leave with their
  // subtrees). *unknown: something the tree cannot place from this (the whole tree can);
  // *added: new nodes, whose bounds are not known yet.
  std::optional<messaging::Value> updateNodes(const Json& axNodes,
                                              const std::string& focusedEngineId,
                                              std::array<std::int64_t, 2> selection, bool* unknown,
                                              bool* added);
  // The bounds alone, after scrolling or resizing.
  std::optional<messaging::Value> updateBounds(const Json& snapshot);
  // Forgets every node (the UI is no longer listening, or a new document comes); grafts,
  // offset and limits stay.
  void clear();

  // What this tree may hold, its page's limits less what the page's other documents hold; a
  // tree over them keeps what it has until its next refresh.
  void setLimits(std::size_t maxNodes, std::size_t maxTextBytes);
  // Where the document's viewport is in the page's: added to every box the UI is told of. The
  // nodes with a box, when it moved.
  std::optional<messaging::Value> setOffset(std::array<double, 2> offset);
  // The node of the element `ownerBackendNodeId` (a frame's owner) gets `child` (a frame
  // document's root; 0: none) after its own children. The owner's node, when the tree holds it.
  std::optional<messaging::Value> graft(std::int64_t ownerBackendNodeId, std::int64_t child);
  // Every node as the UI is told of it (for a UI that forgot them).
  messaging::List everything() const;
  std::vector<std::int64_t> ids() const;

  const AccessibleNode* find(std::int64_t id) const;
  // The node of a DOM element, nullptr for none.
  const AccessibleNode* findElement(std::int64_t backendNodeId) const;
  // A node's box in the page's viewport.
  std::array<double, 4> pageBounds(const AccessibleNode& node) const;
  std::size_t size() const { return nodes_.size(); }
  std::size_t textBytes() const { return textBytes_; }
  std::int64_t root() const { return root_; }
  std::int64_t focus() const { return focus_; }

 private:
  std::int64_t idFor(const std::string& engineId);
  messaging::Value value(const AccessibleNode& node) const;
  messaging::Value update(bool reset, messaging::List nodes, messaging::List removed) const;

  std::unordered_map<std::string, std::int64_t> ids_;  // engine node id -> ours
  std::unordered_map<std::int64_t, AccessibleNode> nodes_;
  std::int64_t nextId_ = 1;
  std::int64_t root_ = 0;
  std::int64_t focus_ = 0;
  std::size_t textBytes_ = 0;  // of every node's name, description and value
  std::size_t maxNodes_ = kMaxAccessibilityNodes;
  std::size_t maxTextBytes_ = kMaxAccessibleTreeTextBytes;
  std::array<double, 2> offset_{};
  std::unordered_map<std::int64_t, std::int64_t> grafts_;  // owner element -> frame's root
};

}  // namespace host
