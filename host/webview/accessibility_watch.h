#pragma once

// One document's accessibility, followed on the session of its frame (the page's, or that of a
// frame of another site, or the session whose process runs it for a frame of the same site): a
// script in an isolated world of the document says what changed
// (page_scripts/accessibility_watch_expression.js), and the watch takes as little again as that
// needs into its tree of the page's (accessibility_forest.h): the focus or a field's value, the
// focused element's node alone (a screen reader announces it at once, on any size of page);
// scrolling, the bounds alone; the document itself, the whole tree and layout, at most every so
// often on a large document (twice as long apart as taking them lasts). A new document (its
// world is gone) starts from a fresh tree. Actions of assistive technology go to the DOM node
// behind a tree node, on this session.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/webview/accessibility_forest.h"
#include "host/webview/view_context.h"
#include "messaging/method_channel.h"

namespace host {

class AccessibilityWatch : public std::enable_shared_from_this<AccessibilityWatch> {
 public:
  using Respond = messaging::MethodChannel::ResultCallback;
  using Session = std::shared_ptr<DevToolsSession>;
  struct Links {
    std::function<Session()> session;
    std::function<std::string()> frameId;
    // What the UI must be told; `focusMoved`: the document's own focus changed.
    std::function<void(std::optional<messaging::Value> update, bool focusMoved)> changed;
  };

  AccessibilityWatch(ViewContext& view, AccessibilityForest& forest, std::string key, Links links);

  // A new document (or the first): watched afresh, from a fresh tree.
  void start();
  // The page is being replaced: started again on the new one after a moment.
  void restartOnNewPage();
  // The last world's watch stops, where its document is still there.
  void stop();
  // The focus may have moved without this document seeing it (into one of its frames).
  void focusMayHaveMoved();
  // An action on one of this document's nodes.
  void act(const AccessibleNode& node, const std::string& action, const messaging::Value& arguments,
           Respond respond);

 private:
  void begin();
  // The document's world is gone or did not answer: a new one, after a moment.
  void restartSoon();
  void stopWorld();
  void poll();
  // Takes on the next piece of work the watch asked for, one at a time.
  void work();
  void done(std::optional<messaging::Value> update, bool focusMoved = false);
  void refresh();
  void refreshFocus();
  void refreshBounds();
  void callOnNode(const AccessibleNode& node, const std::string& action,
                  const messaging::Value& arguments, Respond respond);
  // Replies for this watch's current round, nothing once it is gone or started over.
  std::weak_ptr<AccessibilityWatch> handle() { return weak_from_this(); }
  bool current(std::uint64_t generation) const;

  ViewContext& view_;
  AccessibilityForest& forest_;
  const std::string key_;
  Links links_;
  const std::string objectGroup_;  // of the objects its questions hold
  bool stopped_ = false;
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
