#pragma once

// The UI's copy of the page's accessibility tree, kept current from the host's
// "accessibilityChanged" events (protocol/accessibility_protocol.h); what each one changed is
// what the desktop's assistive technology is told of.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "messaging/value.h"

namespace webview {

struct PageNode {
  std::int64_t id = 0;
  std::string role;  // the engine's role name
  std::string name;
  std::string description;
  std::string value;
  std::int64_t states = 0;  // protocol::accessibility_state bits
  std::int64_t level = 0;
  std::vector<std::int64_t> children;
  std::int64_t parent = 0;                        // 0 for the root
  std::array<double, 4> bounds{};                 // CSS pixels of the viewport
  std::array<std::int64_t, 2> selection{-1, -1};  // a field's; the caret where both are equal
  std::array<double, 2> range{};                  // a range widget's minimum and maximum
};

struct PageNodeChanges {
  bool reset = false;                 // every node before is gone
  std::vector<std::int64_t> added;    // new nodes
  std::vector<std::int64_t> removed;  // nodes that left (all of them with reset)
  std::vector<std::int64_t> renamed;
  std::vector<std::int64_t> described;
  struct ValueChange {
    std::int64_t id;
    std::string before;
  };
  std::vector<ValueChange> revalued;
  struct StatesChange {
    std::int64_t id;
    std::int64_t before;
  };
  std::vector<StatesChange> restated;
  std::vector<std::int64_t> reordered;   // nodes whose children changed
  std::vector<std::int64_t> reselected;  // fields whose caret or selection moved
  bool focusChanged = false;
};

class PageAccessibilityModel {
 public:
  // Applies one event's value; throws messaging::TypeError for one of the wrong shape (the
  // model is unchanged then).
  PageNodeChanges apply(const messaging::Value& update);
  void clear();

  const PageNode* find(std::int64_t id) const;
  std::int64_t root() const { return root_; }
  std::int64_t focus() const { return focus_; }
  std::size_t size() const { return nodes_.size(); }
  // The position of `child` among its parent's children, -1 when it is not there.
  int indexInParent(std::int64_t child) const;

 private:
  std::unordered_map<std::int64_t, PageNode> nodes_;
  std::int64_t root_ = 0;
  std::int64_t focus_ = 0;
};

}  // namespace webview
