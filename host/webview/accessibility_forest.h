#pragma once

// The page's accessibility tree as the UI sees it: the main frame's document and those of its
// frames, whose trees the engine gives apart (accessibility_tree.h each): a frame of another
// site is a target of its own, taken on its own session; a frame of its parent's process is
// taken on that process's session by its frame's id. A frame's nodes have ids of their own
// range, their boxes are moved from the frame's viewport to the page's (by where its owner
// element's content box is), and its root is the last child of its owner element's node; the UI
// holds a frame's nodes only while that node is in its parent's tree. The page's limits hold for
// all the documents together. Every change is one event for the UI
// (protocol/accessibility_protocol.h) with the page's root and focus.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/webview/accessibility_tree.h"

namespace host {

class AccessibilityForest {
 public:
  // The key of the main frame's document; a frame's is chosen by page_accessibility.h.
  static inline const std::string kPage;

  AccessibilityForest();

  // A frame's document, under the element `ownerBackendNodeId` of the document `parent` (the
  // page's or another frame's), whose content box starts `border` from its border box. Nothing
  // for the UI until its tree is taken.
  void addFrame(const std::string& key, const std::string& parent, std::int64_t ownerBackendNodeId,
                std::array<double, 2> border);
  // The frame's document and those of the frames within it leave the page, their nodes the UI.
  // `gone`: the keys of the documents that went.
  std::optional<messaging::Value> removeFrame(const std::string& key,
                                              std::vector<std::string>* gone = nullptr);
  bool has(const std::string& key) const { return documents_.contains(key); }
  // The keys of the frames directly within the document `key`.
  std::vector<std::string> framesIn(const std::string& key) const;

  // AccessibilityTree's refresh, updateNodes and updateBounds on one document (which must
  // exist); the event for the UI.
  std::optional<messaging::Value> refresh(const std::string& key, const Json& axNodes,
                                          const Json& snapshot, bool reset);
  std::optional<messaging::Value> updateNodes(const std::string& key, const Json& axNodes,
                                              const std::string& focusedEngineId,
                                              std::array<std::int64_t, 2> selection, bool* unknown,
                                              bool* added);
  std::optional<messaging::Value> updateBounds(const std::string& key, const Json& snapshot);
  // Forgets every node and every frame (the UI is no longer listening).
  void clear();

  struct Found {
    std::string key;  // of the node's document
    const AccessibleNode* node = nullptr;
  };
  std::optional<Found> find(std::int64_t id) const;
  const AccessibilityTree* tree(const std::string& key) const;
  // Every document's nodes together.
  std::size_t size() const;
  // The page's focus: the main document's, or within the frame whose owner has it.
  std::int64_t focus() const;

 private:
  struct Document {
    explicit Document(std::int64_t idBase) : tree(idBase) {}
    AccessibilityTree tree;
    std::int64_t idBase = 0;
    std::string parent;
    std::int64_t owner = 0;  // the owner element's backend node id in the parent
    std::array<double, 2> border{};
    std::int64_t grafted = 0;  // the root its parent's owner node was given
    bool shown = false;        // the UI holds its nodes
  };
  // What each document would tell the UI, by key.
  using Pending = std::map<std::string, std::vector<messaging::Value>>;
  template <class Change>
  std::optional<messaging::Value> change(const std::string& key, Change change);
  // Gives the document the share of the page's limits that the others leave.
  void limit(const std::string& key);
  // The frames within `key` (and theirs) follow where their owners are.
  void place(const std::string& key, Pending& pending);
  // The event for the UI: the page's nodes and those of the frames it holds, the frames it
  // holds no longer leaving it, the frames it comes to hold coming whole.
  std::optional<messaging::Value> event(bool reset, Pending& pending, messaging::List removed);
  const std::string* frameOwnedBy(const std::string& key, std::int64_t backendNodeId) const;

  std::map<std::string, Document> documents_;
  std::unordered_map<std::int64_t, std::string> byBase_;  // id base -> document key
  std::int64_t nextBase_ = 1;
  std::int64_t focus_ = 0;  // as the UI was last told
};

}  // namespace host
