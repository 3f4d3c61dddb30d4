#pragma once

// The page's accessibility tree for the UI (protocol/accessibility_protocol.h), while the UI
// asks for it: the engine's accessibility is on for the page only then. The main frame's
// document is watched on the page's session, each frame of another site (a target of its own,
// frame_sessions.h) on its own session, and each frame of the same process as its parent on
// that process's session by its frame's id (the engine's tree of a document holds its frames'
// owners without their documents), all the same way (accessibility_watch.h); the frames' trees
// hang under their owner elements' nodes (accessibility_forest.h). A frame that goes takes its
// nodes with it. Actions of assistive technology go to the session and world of the node's
// document.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/webview/accessibility_forest.h"
#include "host/webview/accessibility_watch.h"
#include "host/webview/frame_sessions.h"
#include "host/webview/view_context.h"
#include "messaging/method_channel.h"

namespace host {

class PageAccessibility {
 public:
  using Respond = messaging::MethodChannel::ResultCallback;

  PageAccessibility(ViewContext& view, const FrameSessions& frames)
      : view_(view), frameSessions_(frames) {}

  void setActive(const messaging::Value& arguments, Respond respond);
  void action(const messaging::Value& arguments, Respond respond);
  // The page is being replaced (a crashed renderer, a new browser): the watch starts again on
  // the new page, from a fresh tree; the old page's frames are gone.
  void pageReplaced();
  // Page.frameNavigated on the page's session: a new document in the main frame, or one back
  // from the back-forward cache (whose old world's watch is frozen with it, never to answer):
  // watched afresh.
  void onFrameNavigated(const Json& params);

  // Frames of other sites, as FrameSessions reports them.
  void frameAttached(const FrameSessions::Attached& frame);
  void frameNavigated(const std::string& sessionId, const Json& params);
  void frameGone(const std::string& sessionId);
  // Page.frameDetached on the page's session (`sessionKey` empty) or a frame's.
  void frameDetached(const std::string& sessionKey, const Json& params);

  bool active() const { return active_; }
  const AccessibilityForest& forest() const { return forest_; }

 private:
  // A document other than the main frame's, keyed as in the forest: a frame of another site by
  // its session's id, a frame of its parent's process (which the engine's tree of its parent
  // leaves out) by its frame's id after kInProcess, watched on the session of that process.
  struct Frame {
    std::shared_ptr<DevToolsSession> session;
    std::string frameId;
    std::string parent;  // the key of the document holding its owner element
    bool inProcess = false;
    std::shared_ptr<AccessibilityWatch> watch;  // null until its owner element is known
    bool starting = false;                      // its owner element is being asked for
  };
  static inline const std::string kInProcess = "frame:";

  std::shared_ptr<AccessibilityWatch> makeWatch(
      const std::string& key, std::function<AccessibilityWatch::Session()> session,
      std::function<std::string()> frameId);
  // A frame is watched once its parent document is: its owner element is asked for first.
  void startFrame(const std::string& key);
  void startFramesIn(const std::string& key);
  // The document of `frameId` on the session `sessionKey` (its main frame's, or a frame of its
  // process).
  std::string documentKey(const std::string& sessionKey, const std::string& frameId) const;
  // The frames of the session's process that are there already (Page.getFrameTree).
  void discover(const std::string& sessionKey);
  void addInProcess(const std::string& sessionKey, const std::string& frameId,
                    const std::string& parentFrameId);
  // A frame of the session's process has a new document (or its first).
  void childNavigated(const std::string& sessionKey, const Json& frame);
  // The frame's document leaves, with the frames within it.
  void remove(const std::string& key);
  // The frames of the document's process within it (its new document has none yet).
  void removeInProcessFramesIn(const std::string& key);
  void changed(const std::string& key, std::optional<messaging::Value> update, bool focusMoved);
  AccessibilityWatch* watchOf(const std::string& key);
  std::shared_ptr<DevToolsSession> sessionOf(const std::string& key) const;
  // Every watch stops, the engine's accessibility is turned off on each session.
  void stopAll(bool disable);

  ViewContext& view_;
  const FrameSessions& frameSessions_;
  AccessibilityForest forest_;
  bool active_ = false;
  // Bumped when the watches stop or start over: replies for older ones are dropped.
  std::uint64_t generation_ = 0;
  std::shared_ptr<AccessibilityWatch> main_;
  std::map<std::string, Frame> frames_;  // by the forest's key
};

}  // namespace host
