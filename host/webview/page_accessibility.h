#pragma once

// The page's accessibility tree for the UI (protocol/accessibility_protocol.h), while the UI
// asks for it: the engine's accessibility is on for the page only then. A script in an isolated
// world of the main frame's document says what changed
// (page_scripts/accessibility_watch_expression.js), and the host takes as little again as that
// needs, sending the UI only what changed (accessibility_tree.h): the focus or a field's value,
// the focused element's node alone (a screen reader announces it at once, on any size of page);
// scrolling, the bounds alone; the document itself, the whole tree and layout, at most every so
// often on a large page (twice as long apart as taking them lasts). A new document (its world
// is gone) starts from a fresh tree. Actions of assistive technology go to the DOM node behind a
// tree node.

#include <chrono>
#include <cstdint>
#include <optional>

#include "host/webview/accessibility_tree.h"
#include "host/webview/view_context.h"
#include "messaging/method_channel.h"

namespace host {

class PageAccessibility {
 public:
  using Respond = messaging::MethodChannel::ResultCallback;

  explicit PageAccessibility(ViewContext& view) : view_(view) {}

  void setActive(const messaging::Value& arguments, Respond respond);
  void action(const messaging::Value& arguments, Respond respond);
  // The page is being replaced (a crashed renderer, a new browser): the watch starts again on
  // the new page, from a fresh tree.
  void pageReplaced();
  // Page.frameNavigated: a new document in the main frame, or one back from the back-forward
  // cache (whose old world's watch is frozen with it, never to answer): watched afresh.
  void onFrameNavigated(const Json& params);

  bool active() const { return active_; }
  const AccessibilityTree& tree() const { return tree_; }

 private:
  void startDocument();
  // The page script's watch in the last world stops, where its document is still there.
  void stopWatch();
  void poll();
  // Takes on the next piece of work the watch asked for, one at a time.
  void work();
  void done(std::optional<messaging::Value> update);
  void refresh();
  void refreshFocus();
  void refreshBounds();
  // The document's world is gone or did not answer: a new one, after a moment.
  void restartSoon();
  void callOnNode(const AccessibleNode& node, const std::string& action,
                  const messaging::Value& arguments, Respond respond);

  ViewContext& view_;
  AccessibilityTree tree_;
  bool active_ = false;
  // Bumped when the watch stops or starts over: replies for an older one are dropped.
  std::uint64_t generation_ = 0;
  std::int64_t worldContextId_ = 0;  // the isolated world of the watched document, 0 for none
  bool resetNext_ = true;            // the next refresh is of a new document
  int failedStarts_ = 0;
  // What the watch reported and the host has not taken again yet.
  bool pendingStructure_ = false;
  bool pendingFocus_ = false;
  bool pendingLayout_ = false;
  bool busy_ = false;                                    // a piece of work is under way
  bool deferred_ = false;                                // a whole refresh waits for its time
  std::chrono::steady_clock::time_point nextRefresh_{};  // no whole refresh before this
};

}  // namespace host
