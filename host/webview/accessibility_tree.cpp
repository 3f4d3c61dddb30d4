/*
 * Turns the engine's accessibility nodes and layout snapshots into a tree with numeric ids of its
 * own, and answers each call with the difference the UI has to apply, or with nothing when there
 * is none. refresh() builds a whole new tree beside the held one, compares the two and then swaps
 * them; updateNodes() patches the held tree from a partial answer and raises `unknown` where that
 * answer is not enough; updateBounds() touches boxes only. All three share nodes_, the map ids_
 * from engine ids to own ids, and the running text total textBytes_, which must match the texts
 * held. Offsets and grafted frame roots are added only when a node is written out by value(), so
 * the stored nodes stay in their document's own terms.
 */
#include "host/webview/accessibility_tree.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "host/webview/text_limits.h"
#include "protocol/accessibility_protocol.h"

namespace host {

using messaging::List;
using messaging::Map;
using messaging::Value;

namespace {

namespace state = protocol::accessibility_state;

// An AXValue's "value" as text: strings as they are, numbers and booleans written out.
std::string valueText(const Json& axValue, std::size_t maxBytes = kMaxAccessibleTextBytes) {
  // An AXValue that is missing its value, or is not an object, reads as empty text, so callers
  // cannot tell it from an empty string.
  if (!axValue.is_object()) return {};
  const auto found = axValue.find("value");
  if (found == axValue.end()) return {};
  if (found->is_string()) return cutUtf8(found->get_ref<const std::string&>(), maxBytes);
  if (found->is_number_integer()) return std::to_string(found->get<std::int64_t>());
  // dump() writes a fraction in its short form, 0.5 as "0.5", where std::to_string would give
  // "0.500000".
  if (found->is_number()) return found->dump();
  // accessibleStates() compares with these exact words to tell whether a flag is on.
  if (found->is_boolean()) return found->get<bool>() ? "true" : "false";
  return {};
}

std::string fieldText(const Json& node, const char* key,
                      std::size_t maxBytes = kMaxAccessibleTextBytes) {
  const auto found = node.find(key);
  return found == node.end() ? std::string() : valueText(*found, maxBytes);
}

// Counts the same three texts that describe() takes from the budget; the role is in neither. The
// two must stay in step, or textBytes_ drifts from what the nodes hold.
std::size_t nodeTextBytes(const AccessibleNode& node) {
  return node.name.size() + node.description.size() + node.value.size();
}

// Cuts `text` to what is left of `budget` and takes its size from it.
void spend(std::string& text, std::size_t& budget) {
  // The cut has to come first: the subtraction is unsigned and would wrap if the text were longer
  // than the budget. With 10 bytes left, an 8-byte name leaves 2, and a 5-byte value after it is
  // cut to fit in those 2.
  if (text.size() > budget) text = cutUtf8(text, budget);
  budget -= text.size();
}

// Engine ids become map keys as text, so 7 and "7" name the same node. Anything else gives an
// empty key, which the callers take as no id.
std::string idText(const Json& id) {
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return std::to_string(id.get<std::int64_t>());
  return {};
}

bool isIgnored(const Json& node) { return node.value("ignored", false); }

// Pieces of a StaticText's lines: the text itself is the StaticText's name.
bool leftOut(const std::string& role) { return role == "InlineTextBox"; }

// A plain text field (<input>, <textarea>): its inner editor's nodes repeat its value.
bool isPlainTextField(const std::string& role, const Json& node) {
  // Both the role and the "plaintext" token are needed: a rich text field has the same role, but
  // its children are real content and must be walked.
  if (role != "textbox" && role != "searchbox") return false;
  const auto properties = node.find("properties");
  if (properties == node.end() || !properties->is_array()) return false;
  for (const Json& property : *properties) {
    if (property.is_object() && property.value("name", "") == "editable") {
      return fieldText(property, "value") == "plaintext";
    }
  }
  return false;
}

// The main document's layout boxes by DOM node, moved from the document's origin to the
// viewport's.
std::unordered_map<std::int64_t, std::array<double, 4>> layoutBoxes(const Json& snapshot) {
  std::unordered_map<std::int64_t, std::array<double, 4>> boxes;
  // A snapshot of the wrong shape gives an empty map and no error; to the callers that is the same
  // as no node having a box.
  if (!snapshot.is_object()) return boxes;
  // value() returns a copy, which the const reference keeps alive to the end of the function. The
  // same holds for the references below.
  const Json& documents = snapshot.value("documents", Json::array());
  if (!documents.is_array() || documents.empty() || !documents[0].is_object()) return boxes;
  const Json& document = documents[0];
  // Boxes come relative to the document's origin, so the scroll offset is taken off: a box at y
  // 1500 in a document scrolled by 1200 lands at 300.
  const double scrollX = document.value("scrollOffsetX", 0.0);
  const double scrollY = document.value("scrollOffsetY", 0.0);
  const Json& backendIds =
      document.value("nodes", Json::object()).value("backendNodeId", Json::array());
  const Json& layout = document.value("layout", Json::object());
  const Json& nodeIndex = layout.value("nodeIndex", Json::array());
  const Json& bounds = layout.value("bounds", Json::array());
  if (!backendIds.is_array() || !nodeIndex.is_array() || !bounds.is_array()) return boxes;
  // The two arrays are parallel, entry i of one belonging to entry i of the other; the shorter one
  // sets the count so that neither is read past its end.
  const std::size_t count = std::min(nodeIndex.size(), bounds.size());
  boxes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!nodeIndex[i].is_number_integer() || !bounds[i].is_array() || bounds[i].size() < 4) {
      continue;
    }
    // A position in backendIds, not an id itself: if nodeIndex[2] is 5, bounds[2] is the box of
    // the node backendIds[5]. The sign is checked before the cast, which would turn a negative
    // number into a huge one.
    const auto index = nodeIndex[i].get<std::int64_t>();
    if (index < 0 || static_cast<std::size_t>(index) >= backendIds.size() ||
        !backendIds[index].is_number_integer()) {
      continue;
    }
    const Json& box = bounds[i];
    if (!box[0].is_number() || !box[1].is_number() || !box[2].is_number() || !box[3].is_number()) {
      continue;
    }
    // A node may have several boxes (a text over lines); the first stands for it.
    boxes.emplace(
        backendIds[index].get<std::int64_t>(),
        std::array<double, 4>{box[0].get<double>() - scrollX, box[1].get<double>() - scrollY,
                              box[2].get<double>(), box[3].get<double>()});
  }
  return boxes;
}

}  // namespace

// Folds the engine's property list into one bit set. A property that is absent sets no bit, which
// for some differs from one that is false: an unchecked box is still checkable, and a collapsed
// element is not the same as one that cannot expand.
std::int64_t accessibleStates(const Json& axNode) {
  std::int64_t states = 0;
  const auto properties = axNode.find("properties");
  if (properties == axNode.end() || !properties->is_array()) return states;
  for (const Json& property : *properties) {
    if (!property.is_object()) continue;
    const std::string name = property.value("name", "");
    const std::string value = fieldText(property, "value");
    const bool on = value == "true";
    if (name == "focusable") {
      if (on) states |= state::kFocusable;
    } else if (name == "focused") {
      if (on) states |= state::kFocused;
    } else if (name == "disabled") {
      if (on) states |= state::kDisabled;
    } else if (name == "required") {
      if (on) states |= state::kRequired;
    } else if (name == "selected") {
      if (on) states |= state::kSelected;
    } else if (name == "expanded") {
      // The one property where false sets a bit of its own; without the property neither bit is
      // set.
      states |= on ? state::kExpanded : state::kCollapsed;
    } else if (name == "modal") {
      if (on) states |= state::kModal;
    } else if (name == "multiselectable") {
      if (on) states |= state::kMultiSelectable;
    } else if (name == "busy") {
      if (on) states |= state::kBusy;
    } else if (name == "readonly") {
      if (on) states |= state::kReadOnly;
    } else if (name == "multiline") {
      if (on) states |= state::kMultiLine;
    } else if (name == "visited") {
      if (on) states |= state::kVisited;
    } else if (name == "editable") {
      // A token: "plaintext" or "richtext".
      if (!value.empty() && value != "false") states |= state::kEditable;
    } else if (name == "checked") {
      // A tristate: "true", "false" or "mixed".
      states |= state::kCheckable;
      if (on) states |= state::kChecked;
      // "mixed" is not "true", so a half-checked box gets kCheckable and kMixed but not kChecked.
      if (value == "mixed") states |= state::kMixed;
    } else if (name == "pressed") {
      states |= state::kCheckable;
      if (on) states |= state::kPressed;
      if (value == "mixed") states |= state::kMixed;
    } else if (name == "invalid") {
      // A token: "false", or the kind of error ("true", "spelling", "grammar").
      if (!value.empty() && value != "false") states |= state::kInvalid;
    } else if (name == "hasPopup") {
      // The value may name the kind of popup, such as "menu", so anything but empty or "false"
      // counts.
      if (!value.empty() && value != "false") states |= state::kHasPopup;
    }
  }
  return states;
}

namespace {

// What one engine node says of itself: everything but its id, children and bounds. Its texts
// come out of `budget`.
void describe(const Json& engineNode, AccessibleNode& node, std::size_t& budget) {
  node.role = fieldText(engineNode, "role");
  node.name = fieldText(engineNode, "name");
  node.description = fieldText(engineNode, "description");
  node.value = fieldText(engineNode, "value", kMaxAccessibleValueBytes);
  // The order is the priority when the budget runs short: the name is served first, the
  // description gets what is left. The per-text caps were applied before this.
  spend(node.name, budget);
  spend(node.value, budget);
  spend(node.description, budget);
  node.states = accessibleStates(engineNode);
  // updateNodes() describes over a copy of the held node, so a level or range the engine no longer
  // gives would otherwise stay from before.
  node.level = 0;
  node.range = {};
  if (const auto properties = engineNode.find("properties");
      properties != engineNode.end() && properties->is_array()) {
    for (const Json& property : *properties) {
      if (!property.is_object()) continue;
      const std::string name = property.value("name", "");
      const Json& value = property.value("value", Json::object());
      // The number sits one level down, in the property's own AXValue. One that is not a number is
      // skipped, leaving the reset value.
      if (!value.is_object() || !value.value("value", Json()).is_number()) continue;
      if (name == "level") node.level = value["value"].get<std::int64_t>();
      if (name == "valuemin") node.range[0] = value["value"].get<double>();
      if (name == "valuemax") node.range[1] = value["value"].get<double>();
    }
  }
  const auto backend = engineNode.find("backendDOMNodeId");
  // 0 stands for a node without a DOM element; findElement(), the box lookups and the grafts all
  // leave 0 out.
  node.backendNodeId = backend != engineNode.end() && backend->is_number_integer()
                           ? backend->get<std::int64_t>()
                           : 0;
}

// One side is enough: a box of width 0 and height 15 still has a place on the page, while all
// zeros mean no box.
bool hasBox(const std::array<double, 4>& bounds) { return bounds[2] > 0 || bounds[3] > 0; }

}  // namespace

// Writes a node as the UI gets it. The grafted frame root and the offset are put in here and not
// stored in the node, so comparing nodes in refresh() does not see them; setOffset() and graft()
// send the affected nodes themselves.
Value AccessibilityTree::value(const AccessibleNode& node) const {
  List children;
  children.reserve(node.children.size() + 1);
  for (std::int64_t child : node.children) children.emplace_back(child);
  if (node.backendNodeId != 0) {
    if (const auto graft = grafts_.find(node.backendNodeId); graft != grafts_.end()) {
      children.emplace_back(graft->second);
    }
  }
  const std::array<double, 4> bounds = pageBounds(node);
  return Map{{"id", node.id},
             {"role", node.role},
             {"name", node.name},
             {"description", node.description},
             {"value", node.value},
             {"states", node.states},
             {"level", node.level},
             {"children", std::move(children)},
             {"bounds", List{bounds[0], bounds[1], bounds[2], bounds[3]}},
             {"selection", List{node.selection[0], node.selection[1]}},
             {"range", List{node.range[0], node.range[1]}}};
}

// Reads root_ and focus_ as they are now, so a caller that changes them must store the new values
// first.
Value AccessibilityTree::update(bool reset, List nodes, List removed) const {
  return Value(Map{{"reset", reset},
                   {"root", root_},
                   {"focus", focus_},
                   {"nodes", std::move(nodes)},
                   {"removed", std::move(removed)}});
}

std::array<double, 4> AccessibilityTree::pageBounds(const AccessibleNode& node) const {
  // A node without a box keeps its zeros; moved by the offset it would look like a box at the
  // frame's corner. With the offset {100, 50}, the box {10, 20, 30, 15} becomes {110, 70, 30, 15}.
  if (!hasBox(node.bounds)) return node.bounds;
  return {node.bounds[0] + offset_[0], node.bounds[1] + offset_[1], node.bounds[2], node.bounds[3]};
}

// Nothing held is cut or dropped here; the new limits count from the next refresh() or
// updateNodes(). Until then the tree may be over them.
void AccessibilityTree::setLimits(std::size_t maxNodes, std::size_t maxTextBytes) {
  maxNodes_ = maxNodes;
  maxTextBytes_ = maxTextBytes;
}

std::optional<Value> AccessibilityTree::setOffset(std::array<double, 2> offset) {
  if (offset == offset_) return std::nullopt;
  offset_ = offset;
  List changed;
  for (const auto& [id, node] : nodes_) {
    // Nodes without a box are written the same whatever the offset is, so they are not sent again.
    if (hasBox(node.bounds)) changed.push_back(value(node));
  }
  if (changed.empty()) return std::nullopt;
  return update(false, std::move(changed), List{});
}

// Sets the frame root shown as the last child of an element, or takes it away when `child` is 0.
// Since 0 erases the entry, grafts_ holds no zeros.
std::optional<Value> AccessibilityTree::graft(std::int64_t ownerBackendNodeId, std::int64_t child) {
  if (ownerBackendNodeId == 0) return std::nullopt;
  const auto old = grafts_.find(ownerBackendNodeId);
  // Nothing to do when there is no graft to take away, or when the same child is already there.
  if (old == grafts_.end() ? child == 0 : old->second == child) return std::nullopt;
  if (child == 0) {
    grafts_.erase(old);
  } else {
    grafts_[ownerBackendNodeId] = child;
  }
  const AccessibleNode* owner = findElement(ownerBackendNodeId);
  // The graft is kept even though its owner is not in the tree: value() adds it once a node with
  // that backend id arrives.
  if (owner == nullptr) return std::nullopt;
  return update(false, List{value(*owner)}, List{});
}

List AccessibilityTree::everything() const {
  List all;
  all.reserve(nodes_.size());
  for (const auto& [id, node] : nodes_) all.push_back(value(node));
  return all;
}

std::vector<std::int64_t> AccessibilityTree::ids() const {
  std::vector<std::int64_t> all;
  all.reserve(nodes_.size());
  for (const auto& [id, node] : nodes_) all.push_back(id);
  return all;
}

const AccessibleNode* AccessibilityTree::findElement(std::int64_t backendNodeId) const {
  // Many nodes may have no DOM element and share the 0, so a search for it would find an arbitrary
  // one.
  if (backendNodeId == 0) return nullptr;
  for (const auto& [id, node] : nodes_) {
    if (node.backendNodeId == backendNodeId) return &node;
  }
  return nullptr;
}

// The same engine id keeps its number as long as its entry stays in ids_. The counter moves only
// on an insertion, so looking up a known id uses up no number.
std::int64_t AccessibilityTree::idFor(const std::string& engineId) {
  const auto [found, added] = ids_.try_emplace(engineId, nextId_);
  if (added) ++nextId_;
  return found->second;
}

// nextId_ is left alone, so ids from before are not given out again for other nodes. The grafts,
// the offset and the limits stay too: they are set from outside and hold for the next tree as
// well.
void AccessibilityTree::clear() {
  ids_.clear();
  nodes_.clear();
  textBytes_ = 0;
  root_ = 0;
  focus_ = 0;
}

const AccessibleNode* AccessibilityTree::find(std::int64_t id) const {
  const auto found = nodes_.find(id);
  return found == nodes_.end() ? nullptr : &found->second;
}

std::optional<Value> AccessibilityTree::refresh(const Json& axNodes, const Json& snapshot,
                                                bool reset) {
  // With nodes_ emptied first, the comparison below finds each new node changed and none removed,
  // which is what a reset event carries.
  if (reset) clear();
  if (!axNodes.is_array()) axNodes.get_ref<const Json::array_t&>();  // throws: no tree at all

  std::unordered_map<std::string, const Json*> byEngineId;
  byEngineId.reserve(axNodes.size());
  const Json* rootNode = nullptr;
  for (const Json& node : axNodes) {
    if (!node.is_object()) continue;
    const std::string id = idText(node.value("nodeId", Json()));
    if (id.empty()) continue;
    // The map points into `axNodes` and is good only during this call. Where an id comes twice,
    // the first node stands.
    byEngineId.emplace(id, &node);
    if (rootNode == nullptr && !node.contains("parentId")) rootNode = &node;
  }
  const auto boxes = layoutBoxes(snapshot);

  std::unordered_map<std::int64_t, AccessibleNode> fresh;
  std::int64_t root = 0;
  std::int64_t focus = 0;
  std::size_t budget = maxTextBytes_;
  if (rootNode != nullptr) {
    // Depth first in document order, without recursion (pages nest as deep as they like). Each
    // entry: the engine node and the kept node it belongs under.
    std::vector<std::pair<const Json*, std::int64_t>> stack{{rootNode, 0}};
    // Guards against a node listed under two parents or under its own descendant: the first visit
    // places it, later ones are dropped, and the walk ends.
    std::unordered_set<const Json*> seen;
    while (!stack.empty() && fresh.size() < maxNodes_) {
      const auto [engineNode, parent] = stack.back();
      stack.pop_back();
      if (!seen.insert(engineNode).second) continue;
      const std::string role = fieldText(*engineNode, "role");
      if (leftOut(role)) continue;
      std::int64_t under = parent;
      // An ignored node is not kept, but its children move up to the nearest kept node: a button
      // in an ignored group in a form is listed under the form. The root is kept even if ignored,
      // since its children would otherwise have the parent 0 and each be taken for the root.
      if (!isIgnored(*engineNode) || engineNode == rootNode) {
        AccessibleNode node;
        node.id = idFor(idText(engineNode->value("nodeId", Json())));
        describe(*engineNode, node, budget);
        if (const auto box = boxes.find(node.backendNodeId);
            node.backendNodeId != 0 && box != boxes.end()) {
          node.bounds = box->second;
        }
        // Where several nodes say they are focused, the last in document order wins.
        if (node.states & protocol::accessibility_state::kFocused) focus = node.id;
        if (parent == 0) {
          root = node.id;
        } else {
          // The parent is already in `fresh`, because children are pushed only after their parent
          // was added; the lookup creates nothing.
          fresh[parent].children.push_back(node.id);
        }
        under = node.id;
        fresh.emplace(node.id, std::move(node));
        if (isPlainTextField(role, *engineNode)) continue;
      }
      const Json& childIds = engineNode->value("childIds", Json::array());
      if (!childIds.is_array()) continue;
      // Pushed in reverse so that they are popped in order: for A, B, C the stack gets C, B, A and
      // A comes off first. The parent's child list is filled in that order.
      for (auto child = childIds.rbegin(); child != childIds.rend(); ++child) {
        const auto found = byEngineId.find(idText(*child));
        if (found != byEngineId.end()) stack.emplace_back(found->second, under);
      }
    }
  }
  // The engine names a focused node only in the focused frame: a frame's owner element that
  // holds the focus, or a frame's element while its window has none, stays as the focus last
  // found it (its document's active element).
  if (focus == 0 && !reset && focus_ != 0 && fresh.contains(focus_)) {
    focus = focus_;
    // The bit has to agree with `focus`; without it the node would also differ from the held one
    // and be sent as changed.
    fresh.at(focus).states |= protocol::accessibility_state::kFocused;
  }
  // A child past the cap was never added itself: its parent does not list it.
  for (auto& [id, node] : fresh) {
    std::erase_if(node.children, [&fresh](std::int64_t child) { return !fresh.contains(child); });
  }

  List changed;
  for (auto& [id, node] : fresh) {
    const auto old = nodes_.find(id);
    // The engine's tree has no selections: the one the focus found stays.
    if (old != nodes_.end()) node.selection = old->second.selection;
    if (old == nodes_.end() || !(old->second == node)) changed.push_back(value(node));
  }
  List removed;
  for (const auto& [id, node] : nodes_) {
    if (!fresh.contains(id)) removed.emplace_back(id);
  }
  const bool sameFocus = focus == focus_ && root == root_;
  // A reset gives an event even when the new tree is empty. A focus or root that moved is enough
  // for one too, with no nodes in it.
  if (!reset && changed.empty() && removed.empty() && sameFocus) return std::nullopt;

  // The ids of nodes that left are not given out again for the same engine node (a node that
  // comes back is a new one to the UI): forget them.
  if (!removed.empty()) {
    std::erase_if(ids_, [&fresh](const auto& entry) { return !fresh.contains(entry.second); });
  }
  nodes_ = std::move(fresh);
  // What was spent is what the new nodes hold; updateNodes() goes on counting from here.
  textBytes_ = maxTextBytes_ - budget;
  root_ = root;
  focus_ = focus;
  return update(reset, std::move(changed), std::move(removed));
}

std::optional<Value> AccessibilityTree::updateNodes(const Json& axNodes,
                                                    const std::string& focusedEngineId,
                                                    std::array<std::int64_t, 2> selection,
                                                    bool* unknown, bool* added) {
  *unknown = false;
  *added = false;
  // Works in three steps on the held tree: texts and states, then child lists, then focus and
  // selection. The later steps rely on the earlier ones, and the event is put together only at the
  // end.
  List changed;
  List removed;
  std::vector<std::int64_t> changedIds;
  // Notes ids and not values, each id once: a node may change in several steps, and it is written
  // out when all of them are done.
  auto note = [&](const AccessibleNode& node) {
    if (std::find(changedIds.begin(), changedIds.end(), node.id) != changedIds.end()) return;
    changedIds.push_back(node.id);
  };
  std::unordered_map<std::string, const Json*> byEngineId;
  if (axNodes.is_array()) {
    for (const Json& engineNode : axNodes) {
      if (!engineNode.is_object()) continue;
      const std::string id = idText(engineNode.value("nodeId", Json()));
      if (!id.empty()) byEngineId.emplace(id, &engineNode);
    }
  }
  // The held node for an engine id, or null when the id is not known or its node has gone.
  auto kept = [this](const std::string& engineId) -> AccessibleNode* {
    const auto id = ids_.find(engineId);
    if (id == ids_.end()) return nullptr;
    const auto node = nodes_.find(id->second);
    return node == nodes_.end() ? nullptr : &node->second;
  };
  // setLimits() may have put the limit below what is held. With a limit of 100 and 130 bytes held
  // this gives 0, where a plain unsigned subtraction would wrap.
  auto budget = [this] { return maxTextBytes_ - std::min(textBytes_, maxTextBytes_); };

  // What the nodes the tree holds say now.
  for (const auto& [engineId, engineNode] : byEngineId) {
    AccessibleNode* node = kept(engineId);
    if (node == nullptr) continue;
    AccessibleNode described = *node;
    // The node's old texts are given back before the budget is taken, so it can at least spend
    // their size again. With a limit of 1000, 990 held and 40 of them its own, it has 50 to spend.
    textBytes_ -= nodeTextBytes(*node);
    std::size_t left = budget();
    describe(*engineNode, described, left);
    textBytes_ += nodeTextBytes(described);
    if (!(described == *node)) {
      *node = std::move(described);
      note(*node);
    }
  }

  // Children, where the answer holds them all: a changed element's (its text replaced, say).
  // Where it does not (an ancestor's other children), they stay as they were.
  for (const auto& [engineId, engineNode] : byEngineId) {
    AccessibleNode* parent = kept(engineId);
    if (parent == nullptr || isPlainTextField(parent->role, *engineNode)) continue;
    const Json& childIds = engineNode->value("childIds", Json::array());
    if (!childIds.is_array()) continue;
    std::vector<std::int64_t> children;
    // New nodes wait here until the whole child list is known; a list that breaks off halfway must
    // leave the tree as it was.
    std::vector<AccessibleNode> fresh;
    bool complete = true;
    std::vector<std::string> stack;
    for (auto child = childIds.rbegin(); child != childIds.rend(); ++child) {
      stack.push_back(idText(*child));
    }
    while (complete && !stack.empty()) {
      const std::string childId = stack.back();
      stack.pop_back();
      // A held child is taken with its subtree as it stands. If the answer has changes below it,
      // it has its own turn in the outer loop.
      if (AccessibleNode* known = kept(childId)) {
        children.push_back(known->id);
        continue;
      }
      // Not in the answer: an ancestor's other children, as they were.
      const auto answered = byEngineId.find(childId);
      if (answered == byEngineId.end()) {
        complete = false;
        break;
      }
      const Json& child = *answered->second;
      const std::string role = fieldText(child, "role");
      if (leftOut(role)) continue;
      const Json& grandchildren = child.value("childIds", Json::array());
      if (isIgnored(child)) {
        if (!grandchildren.is_array()) continue;
        // An ignored child is replaced in place by its own children: for the list a, i, b with i
        // ignored and holding c and d, the result is a, c, d, b.
        for (auto g = grandchildren.rbegin(); g != grandchildren.rend(); ++g) {
          stack.push_back(idText(*g));
        }
        continue;
      }
      // A new node, which must not bring a subtree of its own (the whole tree places that): a
      // text's children are its line boxes, a plain field's its inner editor.
      const bool leaf = role == "StaticText" || isPlainTextField(role, child) ||
                        !grandchildren.is_array() || grandchildren.empty();
      // Nodes still waiting in `fresh` count against the cap as well, since they are not yet in
      // nodes_.
      if (!leaf || nodes_.size() + fresh.size() >= maxNodes_) {
        complete = false;
        *unknown = true;
        break;
      }
      AccessibleNode node;
      node.id = idFor(childId);
      std::size_t left = budget();
      describe(child, node, left);
      // Counted at once, so that the next new node of this list sees a smaller budget.
      textBytes_ += nodeTextBytes(node);
      children.push_back(node.id);
      fresh.push_back(std::move(node));
    }
    if (!complete) {
      // Takes back what the abandoned nodes left behind: their texts in the total, and the entries
      // idFor() made for them in ids_.
      for (const AccessibleNode& node : fresh) textBytes_ -= nodeTextBytes(node);
      if (!fresh.empty()) {
        std::erase_if(ids_, [this](const auto& entry) { return !nodes_.contains(entry.second); });
      }
      continue;
    }
    if (children == parent->children) continue;
    for (AccessibleNode& node : fresh) {
      note(node);
      *added = true;
      nodes_.emplace(node.id, std::move(node));
    }
    parent = kept(engineId);  // the emplacements may have moved it
    // The old list is needed below to see which children left.
    const std::vector<std::int64_t> before = std::exchange(parent->children, children);
    note(*parent);
    // Children that went take their subtrees with them.
    std::vector<std::int64_t> going;
    for (std::int64_t child : before) {
      if (std::find(children.begin(), children.end(), child) == children.end()) {
        going.push_back(child);
      }
    }
    // With 4, 5, 6 before and 4, 6 now, node 5 goes; if it has the children 8 and 9 they follow,
    // and `removed` gets 5, 9, 8. The children are copied out before their node is erased.
    while (!going.empty()) {
      const std::int64_t id = going.back();
      going.pop_back();
      const auto node = nodes_.find(id);
      if (node == nodes_.end()) continue;
      going.insert(going.end(), node->second.children.begin(), node->second.children.end());
      textBytes_ -= nodeTextBytes(node->second);
      nodes_.erase(node);
      removed.emplace_back(id);
      // An earlier step may have noted this node; left in the list, its id would make nodes_.at()
      // throw when the event is written.
      std::erase(changedIds, id);
      // Keeps focus_ on a node that is still held when the focused one goes.
      if (focus_ == id) focus_ = root_;
    }
  }
  if (!removed.empty()) {
    std::erase_if(ids_, [this](const auto& entry) { return !nodes_.contains(entry.second); });
  }

  // The focus: the node asked about, else (the page's body) the document.
  std::int64_t focus = root_;
  if (!focusedEngineId.empty()) {
    const auto id = ids_.find(focusedEngineId);
    if (id != ids_.end() && nodes_.contains(id->second)) {
      focus = id->second;
    } else {
      *unknown = true;
      // A focused node the tree does not hold leaves the focus where it was; it does not fall back
      // to the document.
      focus = focus_;
    }
  }
  namespace state = protocol::accessibility_state;
  // The answer need not cover the node that lost the focus, so the bit is moved by hand on both. A
  // node that already has the right bit is not noted again.
  if (focus != focus_) {
    if (auto old = nodes_.find(focus_);
        old != nodes_.end() && (old->second.states & state::kFocused)) {
      old->second.states &= ~state::kFocused;
      note(old->second);
    }
    if (auto now = nodes_.find(focus);
        now != nodes_.end() && !(now->second.states & state::kFocused)) {
      now->second.states |= state::kFocused;
      note(now->second);
    }
  }
  // Done even when the focus has not moved, since the selection can change within the same node.
  if (auto focused = nodes_.find(focus);
      focused != nodes_.end() && focused->second.selection != selection) {
    focused->second.selection = selection;
    note(focused->second);
  }
  if (changedIds.empty() && removed.empty() && focus == focus_) return std::nullopt;
  // Stored before update(), which reads it for the event.
  focus_ = focus;
  for (std::int64_t id : changedIds) changed.push_back(value(nodes_.at(id)));
  return update(false, std::move(changed), std::move(removed));
}

std::optional<Value> AccessibilityTree::updateBounds(const Json& snapshot) {
  const auto boxes = layoutBoxes(snapshot);
  List changed;
  for (auto& [id, node] : nodes_) {
    // Without a DOM element there is nothing to look up in the snapshot, so the bounds stay as
    // they are.
    if (node.backendNodeId == 0) continue;
    const auto box = boxes.find(node.backendNodeId);
    // An element the snapshot has no box for loses the one it had: zeros are how hasBox() knows
    // there is none.
    const std::array<double, 4> bounds = box == boxes.end() ? std::array<double, 4>{} : box->second;
    if (bounds == node.bounds) continue;
    node.bounds = bounds;
    changed.push_back(value(node));
  }
  if (changed.empty()) return std::nullopt;
  return update(false, std::move(changed), List{});
}

}  // namespace host
