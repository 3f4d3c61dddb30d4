/*
 * Turns an accessibilityChanged map into node records and merges them into a table keyed by id,
 * reporting what differed. apply works in two phases: it decodes the whole update, where a
 * malformed part throws, and then changes the table in the order reset, removals, arrivals, parent
 * links, root and focus. Nodes arrive with their children but without a parent id, so parents are
 * derived from the children lists. Id 0 stands for no node.
 */
#include "webview/src/accessibility_model.h"

#include <algorithm>
#include <utility>

#include "messaging/errors.h"

namespace webview {

using messaging::Map;
using messaging::Value;

namespace {

// A missing key fails like a value of another kind, and nothing is converted. The reference points
// into the map, so it lasts no longer than the update.
const Value& entry(const Map& map, const char* key, Value::Kind kind) {
  const Value* value = map.find(key);
  if (value == nullptr || value->kind() != kind) {
    throw messaging::TypeError(std::string("accessibilityChanged: \"") + key + "\" must be " +
                               std::string(messaging::kindName(kind)));
  }
  return *value;
}

double number(const Value& value) {
  if (value.isInt()) return static_cast<double>(value.asInt());
  if (value.kind() == Value::Kind::Double) return value.asDouble();
  throw messaging::TypeError("accessibilityChanged: a bound must be a number");
}

// The parent is left at 0 for apply to fill in. Without a selection or range in the map, those
// keep their defaults of {-1, -1} and {0, 0}.
PageNode decodeNode(const Value& value) {
  if (!value.isMap()) throw messaging::TypeError("accessibilityChanged: a node must be a map");
  const Map& map = value.asMap();
  PageNode node;
  node.id = entry(map, "id", Value::Kind::Int).asInt();
  node.role = entry(map, "role", Value::Kind::String).asString();
  node.name = entry(map, "name", Value::Kind::String).asString();
  node.description = entry(map, "description", Value::Kind::String).asString();
  node.value = entry(map, "value", Value::Kind::String).asString();
  node.states = entry(map, "states", Value::Kind::Int).asInt();
  node.level = entry(map, "level", Value::Kind::Int).asInt();
  for (const Value& child : entry(map, "children", Value::Kind::List).asList()) {
    if (!child.isInt()) throw messaging::TypeError("accessibilityChanged: a child must be an int");
    node.children.push_back(child.asInt());
  }
  const messaging::List& bounds = entry(map, "bounds", Value::Kind::List).asList();
  if (bounds.size() != 4) throw messaging::TypeError("accessibilityChanged: bounds are 4 numbers");
  for (std::size_t i = 0; i < 4; ++i) node.bounds[i] = number(bounds[i]);
  // Optional: older hosts do not send it.
  if (const Value* selection = map.find("selection")) {
    if (!selection->isList() || selection->asList().size() != 2 ||
        !selection->asList()[0].isInt() || !selection->asList()[1].isInt()) {
      throw messaging::TypeError("accessibilityChanged: a selection is 2 ints");
    }
    node.selection = {selection->asList()[0].asInt(), selection->asList()[1].asInt()};
  }
  if (const Value* range = map.find("range")) {
    if (!range->isList() || range->asList().size() != 2) {
      throw messaging::TypeError("accessibilityChanged: a range is 2 numbers");
    }
    node.range = {number(range->asList()[0]), number(range->asList()[1])};
  }
  return node;
}

}  // namespace

void PageAccessibilityModel::clear() {
  nodes_.clear();
  root_ = 0;
  focus_ = 0;
}

// The pointer stays good while other nodes are added, but not once this node is removed or the
// model is reset or cleared.
const PageNode* PageAccessibilityModel::find(std::int64_t id) const {
  const auto found = nodes_.find(id);
  return found == nodes_.end() ? nullptr : &found->second;
}

int PageAccessibilityModel::indexInParent(std::int64_t child) const {
  const PageNode* node = find(child);
  if (node == nullptr) return -1;
  const PageNode* parent = find(node->parent);
  if (parent == nullptr) return -1;
  const auto at = std::find(parent->children.begin(), parent->children.end(), child);
  return at == parent->children.end() ? -1 : static_cast<int>(at - parent->children.begin());
}

PageNodeChanges PageAccessibilityModel::apply(const Value& update) {
  if (!update.isMap()) throw messaging::TypeError("accessibilityChanged must be a map");
  const Map& map = update.asMap();
  // Everything is decoded before anything changes.
  const bool reset = entry(map, "reset", Value::Kind::Bool).asBool();
  const std::int64_t root = entry(map, "root", Value::Kind::Int).asInt();
  const std::int64_t focus = entry(map, "focus", Value::Kind::Int).asInt();
  std::vector<PageNode> incoming;
  for (const Value& node : entry(map, "nodes", Value::Kind::List).asList()) {
    incoming.push_back(decodeNode(node));
  }
  std::vector<std::int64_t> removed;
  for (const Value& id : entry(map, "removed", Value::Kind::List).asList()) {
    if (!id.isInt()) throw messaging::TypeError("accessibilityChanged: removed ids are ints");
    removed.push_back(id.asInt());
  }

  PageNodeChanges changes;
  changes.reset = reset;
  if (reset) {
    // Ids that come back in the same update are listed too: with 1 and 2 in the table, a reset
    // that brings 1 and 3 reports 1 and 2 as removed, then 1 and 3 as added.
    for (const auto& [id, node] : nodes_) changes.removed.push_back(id);
    nodes_.clear();
  }
  for (std::int64_t id : removed) {
    if (nodes_.erase(id) > 0) changes.removed.push_back(id);
  }
  for (PageNode& node : incoming) {
    const auto old = nodes_.find(node.id);
    if (old == nodes_.end()) {
      changes.added.push_back(node.id);
      nodes_.emplace(node.id, std::move(node));
      continue;
    }
    PageNode& was = old->second;
    if (was.name != node.name) changes.renamed.push_back(node.id);
    if (was.description != node.description) changes.described.push_back(node.id);
    // A changed range counts as a new value even when the text is the same. Changes of role, level
    // or bounds are stored below but enter no list.
    if (was.value != node.value || was.range != node.range) {
      changes.revalued.push_back({node.id, was.value});
    }
    if (was.states != node.states) changes.restated.push_back({node.id, was.states});
    if (was.children != node.children) changes.reordered.push_back(node.id);
    if (was.selection != node.selection) changes.reselected.push_back(node.id);
    // The decoded node has no parent yet, and link visits just the children of added or reordered
    // nodes. Without this copy, a node that was merely renamed would lose its parent.
    node.parent = was.parent;
    was = std::move(node);
  }
  // Parents from the children lists of the nodes that came or changed.
  auto link = [this](const PageNode& parent) {
    for (std::int64_t child : parent.children) {
      if (auto found = nodes_.find(child); found != nodes_.end()) found->second.parent = parent.id;
    }
  };
  // Linking waits until the arrivals are stored, so a parent may stand before its children in the
  // update.
  for (std::int64_t id : changes.added) link(nodes_.at(id));
  for (std::int64_t id : changes.reordered) link(nodes_.at(id));
  root_ = root;
  if (nodes_.contains(root_)) nodes_.at(root_).parent = 0;
  // After a reset the same id names a node of a new tree, so focus 5 before and after still counts
  // as a change.
  changes.focusChanged = focus != focus_ || (reset && focus != 0);
  focus_ = focus;
  return changes;
}

}  // namespace webview
