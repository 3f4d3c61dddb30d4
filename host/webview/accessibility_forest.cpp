/*
 * Joins the accessibility trees of a page and its nested frames into one stream of updates for the
 * UI. Each change to a tree runs through change(), which sets its limits and offset, applies the
 * change, grafts the frame's root under its owner element in the parent, moves the frames below
 * and lets event() build the message. Updates gather per document in a Pending, and event() picks
 * what to send by whether each frame is shown. Frames must be added after their parents and before
 * their first nodes.
 */
#include "host/webview/accessibility_forest.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace host {

using messaging::List;
using messaging::Map;
using messaging::Value;

namespace {

// A document's ids are its base shifted here, plus its tree's own: ranges that never meet.
constexpr int kIdBaseShift = 32;

// An absent update adds nothing; one that is present must hold both "nodes" and "removed", as
// neither lookup is checked.
void append(std::vector<Value>& nodes, List& removed, std::optional<Value> update) {
  if (!update) return;
  const Map& map = update->asMap();
  for (const Value& node : map.find("nodes")->asList()) nodes.push_back(node);
  for (const Value& id : map.find("removed")->asList()) removed.push_back(id);
}

// The last word on each node only, in the order they came.
List lastOfEach(std::vector<Value> nodes) {
  std::unordered_set<std::int64_t> seen;
  List kept;
  // Walking from the back meets the newest version of a node first. Ids 5, 7, 5 keep the second 5
  // and the 7, and the reversal below returns them as 7, 5.
  for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
    if (seen.insert(node->asMap().find("id")->asInt()).second) kept.push_back(std::move(*node));
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

}  // namespace

AccessibilityForest::AccessibilityForest() { clear(); }

// The page always exists and has base 0. nextBase_ is not wound back, so an id from before the
// clear cannot come to mean a node of a later frame.
void AccessibilityForest::clear() {
  documents_.clear();
  byBase_.clear();
  documents_.emplace(kPage, Document(0));
  byBase_.emplace(0, kPage);
  focus_ = 0;
}

void AccessibilityForest::addFrame(const std::string& key, const std::string& parent,
                                   std::int64_t ownerBackendNodeId, std::array<double, 2> border) {
  // Taking only frames whose parent is known keeps the parent links free of cycles, which the
  // walks down the frames rely on. A key already present keeps its old document.
  if (key == kPage || documents_.contains(key) || !documents_.contains(parent)) return;
  const std::int64_t base = nextBase_++;
  // Base 3 starts the frame's ids at 3 * 2^32 = 12884901888.
  Document document(base << kIdBaseShift);
  document.idBase = base;
  document.parent = parent;
  document.owner = ownerBackendNodeId;
  document.border = border;
  documents_.emplace(key, std::move(document));
  byBase_.emplace(base, key);
}

// Direct children only, as copies of their keys, so that callers may erase documents while they go
// through the result.
std::vector<std::string> AccessibilityForest::framesIn(const std::string& key) const {
  std::vector<std::string> frames;
  for (const auto& [frameKey, document] : documents_) {
    if (frameKey != kPage && document.parent == key) frames.push_back(frameKey);
  }
  return frames;
}

std::optional<Value> AccessibilityForest::removeFrame(const std::string& key,
                                                      std::vector<std::string>* gone) {
  if (key == kPage || !documents_.contains(key)) return std::nullopt;
  std::vector<std::string> going{key};
  // The list grows as it is walked, which collects the frames at every depth, outer ones first. An
  // index is used because push_back may move the elements.
  for (std::size_t i = 0; i < going.size(); ++i) {
    for (const std::string& inner : framesIn(going[i])) going.push_back(inner);
  }
  Pending pending;
  List removed;
  const Document& frame = documents_.at(key);
  // Copied out, because the loop below erases the document that `frame` refers to.
  const std::string parent = frame.parent;
  const std::int64_t owner = frame.owner;
  for (const std::string& goingKey : going) {
    const Document& document = documents_.at(goingKey);
    // The UI has no nodes of a frame that is not shown, so there is nothing to take back for it.
    if (document.shown) {
      for (std::int64_t id : document.tree.ids()) removed.emplace_back(id);
    }
    byBase_.erase(document.idBase);
    documents_.erase(goingKey);
  }
  if (auto found = documents_.find(parent); found != documents_.end()) {
    // A frame that left its parent's process for a process of its own (or came back) may have
    // its new document under the same owner already.
    std::int64_t successor = 0;
    for (const auto& [otherKey, document] : documents_) {
      if (otherKey != kPage && document.parent == parent && document.owner == owner) {
        successor = document.grafted;
      }
    }
    append(pending[parent], removed, found->second.tree.graft(owner, successor));
  }
  if (gone != nullptr) *gone = going;
  return event(false, pending, std::move(removed));
}

// The maximums apply to all documents together: this tree gets what the others leave. Were the
// maximum 1000, 700 nodes elsewhere would leave 300. The std::min keeps the unsigned subtraction
// at 0 when the others already exceed it, where it would otherwise wrap to a huge limit.
void AccessibilityForest::limit(const std::string& key) {
  std::size_t nodes = 0;
  std::size_t text = 0;
  for (const auto& [otherKey, document] : documents_) {
    if (otherKey == key) continue;
    nodes += document.tree.size();
    text += document.tree.textBytes();
  }
  documents_.at(key).tree.setLimits(
      kMaxAccessibilityNodes - std::min(nodes, kMaxAccessibilityNodes),
      kMaxAccessibleTreeTextBytes - std::min(text, kMaxAccessibleTreeTextBytes));
}

// Moves the frames below `key` to where their owner elements now are: an owner box at (100, 50)
// with a border of (2, 2) puts the frame at (102, 52). A frame is moved before those inside it,
// because their owners' boxes are read from its tree. Without an owner node a frame keeps its last
// offset.
void AccessibilityForest::place(const std::string& key, Pending& pending) {
  const AccessibilityTree& tree = documents_.at(key).tree;
  for (const std::string& frameKey : framesIn(key)) {
    Document& frame = documents_.at(frameKey);
    if (const AccessibleNode* owner = tree.findElement(frame.owner)) {
      const std::array<double, 4> box = tree.pageBounds(*owner);
      List ignored;
      append(pending[frameKey], ignored,
             frame.tree.setOffset({box[0] + frame.border[0], box[1] + frame.border[1]}));
    }
    place(frameKey, pending);
  }
}

std::optional<Value> AccessibilityForest::event(bool reset, Pending& pending, List removed) {
  std::vector<Value> nodes = std::move(pending[kPage]);
  // The UI holds a frame's nodes while its owner element's node is in its parent's tree (shown
  // there in turn): elsewhere they would hang under nothing.
  std::vector<std::string> queue = framesIn(kPage);
  // Outer frames come first, so parent.shown is already up to date when an inner frame reads it.
  for (std::size_t i = 0; i < queue.size(); ++i) {
    Document& document = documents_.at(queue[i]);
    const Document& parent = documents_.at(document.parent);
    const bool shown = (document.parent == kPage || parent.shown) &&
                       parent.tree.findElement(document.owner) != nullptr;
    // A frame that has just come into view, or any shown one after a reset, is sent whole. Its
    // pending updates are then left out, as the tree already contains them. Updates of a hidden
    // frame are dropped for the same reason: it is sent whole once shown.
    if (shown && (!document.shown || reset)) {
      for (Value& node : document.tree.everything()) nodes.push_back(std::move(node));
    } else if (shown) {
      for (Value& node : pending[queue[i]]) nodes.push_back(std::move(node));
    } else if (document.shown && !reset) {
      for (std::int64_t id : document.tree.ids()) removed.emplace_back(id);
    }
    document.shown = shown;
    for (const std::string& inner : framesIn(queue[i])) queue.push_back(inner);
  }
  const std::int64_t focus = this->focus();
  // Nothing is sent when nothing changed, but a move of the focus alone is enough for an event,
  // and so is a reset.
  if (!reset && nodes.empty() && removed.empty() && focus == focus_) return std::nullopt;
  focus_ = focus;
  return Value(Map{{"reset", reset},
                   {"root", documents_.at(kPage).tree.root()},
                   {"focus", focus},
                   {"nodes", lastOfEach(std::move(nodes))},
                   {"removed", std::move(removed)}});
}

// `change` takes the tree and returns its update, if any. The key must already be known, as it is
// looked up with at().
template <class Change>
std::optional<Value> AccessibilityForest::change(const std::string& key, Change change) {
  Document& document = documents_.at(key);
  limit(key);
  Pending pending;
  List removed;
  // A frame placed before its first nodes, so that they come with their page's boxes.
  if (key != kPage) {
    const AccessibilityTree& parent = documents_.at(document.parent).tree;
    if (const AccessibleNode* owner = parent.findElement(document.owner)) {
      const std::array<double, 4> box = parent.pageBounds(*owner);
      append(pending[key], removed,
             document.tree.setOffset({box[0] + document.border[0], box[1] + document.border[1]}));
    }
  }
  // Taken before the change, since a reset may replace the tree's nodes and the old ids are needed
  // to remove them. The page needs none: its reset clears everything.
  const std::vector<std::int64_t> before =
      key == kPage ? std::vector<std::int64_t>{} : document.tree.ids();
  std::optional<Value> update = change(document.tree);
  // The page's new document: the UI forgets every node, and gets the frames' again.
  const bool reset = key == kPage && update && update->asMap().find("reset")->asBool();
  if (key != kPage && update && update->asMap().find("reset")->asBool() && document.shown) {
    for (std::int64_t id : before) removed.emplace_back(id);
  }
  append(pending[key], removed, std::move(update));
  // The parent hears of the frame only when its root id differs from the one last grafted, so
  // ordinary updates leave the parent's tree alone.
  if (key != kPage && document.tree.root() != document.grafted) {
    document.grafted = document.tree.root();
    append(pending[document.parent], removed,
           documents_.at(document.parent).tree.graft(document.owner, document.grafted));
  }
  // Comes after the change, which may have moved the owner elements of inner frames.
  place(key, pending);
  return event(reset, pending, std::move(removed));
}

std::optional<Value> AccessibilityForest::refresh(const std::string& key, const Json& axNodes,
                                                  const Json& snapshot, bool reset) {
  // Capturing by reference works because change() calls the lambda before it returns.
  return change(key,
                [&](AccessibilityTree& tree) { return tree.refresh(axNodes, snapshot, reset); });
}

std::optional<Value> AccessibilityForest::updateNodes(const std::string& key, const Json& axNodes,
                                                      const std::string& focusedEngineId,
                                                      std::array<std::int64_t, 2> selection,
                                                      bool* unknown, bool* added) {
  return change(key, [&](AccessibilityTree& tree) {
    return tree.updateNodes(axNodes, focusedEngineId, selection, unknown, added);
  });
}

std::optional<Value> AccessibilityForest::updateBounds(const std::string& key,
                                                       const Json& snapshot) {
  return change(key, [&](AccessibilityTree& tree) { return tree.updateBounds(snapshot); });
}

std::optional<AccessibilityForest::Found> AccessibilityForest::find(std::int64_t id) const {
  // The upper bits name the document: 12884901893 >> 32 is 3, and the tree with that base is then
  // asked for the full id.
  const auto key = byBase_.find(id >> kIdBaseShift);
  if (key == byBase_.end()) return std::nullopt;
  const AccessibleNode* node = documents_.at(key->second).tree.find(id);
  if (node == nullptr) return std::nullopt;
  return Found{key->second, node};
}

// Points into the forest, so it must not be kept across removeFrame() or clear(). Null for an
// unknown key.
const AccessibilityTree* AccessibilityForest::tree(const std::string& key) const {
  const auto found = documents_.find(key);
  return found == documents_.end() ? nullptr : &found->second.tree;
}

// Counts hidden frames too, as limit() does.
std::size_t AccessibilityForest::size() const {
  std::size_t nodes = 0;
  for (const auto& [key, document] : documents_) nodes += document.tree.size();
  return nodes;
}

const std::string* AccessibilityForest::frameOwnedBy(const std::string& key,
                                                     std::int64_t backendNodeId) const {
  // Zero matches no frame, not even one recorded with owner 0.
  if (backendNodeId == 0) return nullptr;
  for (const auto& [frameKey, document] : documents_) {
    if (frameKey != kPage && document.parent == key && document.owner == backendNodeId) {
      return &frameKey;
    }
  }
  return nullptr;
}

// Starts at the page's focus and, while the focused node owns a frame, goes on to that frame's
// focus, or to its root if it has none. A frame without a root yet leaves the focus on its owner
// element.
std::int64_t AccessibilityForest::focus() const {
  std::string key = kPage;
  std::int64_t focus = documents_.at(kPage).tree.focus();
  // Down through the owners that hold the focus: each document is passed once at most.
  for (std::size_t depth = 0; depth < documents_.size(); ++depth) {
    const AccessibleNode* node = documents_.at(key).tree.find(focus);
    if (node == nullptr) break;
    const std::string* inner = frameOwnedBy(key, node->backendNodeId);
    if (inner == nullptr) break;
    const AccessibilityTree& frame = documents_.at(*inner).tree;
    if (frame.root() == 0) break;
    key = *inner;
    focus = frame.focus() != 0 ? frame.focus() : frame.root();
  }
  return focus;
}

}  // namespace host
