#include "host/webview/page_accessibility.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "host/webview/channel_arguments.h"
#include "protocol/accessibility_protocol.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

// A page that makes frames without end: past this many, further frames are left out of the
// tree (their nodes would be past the page's node limit soon anyway).
constexpr std::size_t kMaxWatchedFrames = 64;

MethodResult badArguments(const std::string& why) {
  return MethodResult::error(protocol::error_code::kBadArguments, why);
}

// Where a frame's viewport starts within its owner element's box (DOM.getBoxModel's reply):
// the owner's border and padding.
std::array<double, 2> contentInset(const Json& reply) {
  const Json& model = reply.value("model", Json::object());
  const Json& border = model.value("border", Json::array());
  const Json& content = model.value("content", Json::array());
  if (!border.is_array() || !content.is_array() || border.size() < 2 || content.size() < 2 ||
      !border[0].is_number() || !border[1].is_number() || !content[0].is_number() ||
      !content[1].is_number()) {
    return {};
  }
  return {content[0].get<double>() - border[0].get<double>(),
          content[1].get<double>() - border[1].get<double>()};
}

}  // namespace

void PageAccessibility::setActive(const Value& arguments, Respond respond) {
  const bool* active = arguments.getIf<bool>();
  if (active == nullptr) throw ArgumentError("setAccessibilityActive takes a bool");
  stopAll(active_ && !*active);
  forest_.clear();
  active_ = *active;
  if (active_) {
    main_ = makeWatch(
        AccessibilityForest::kPage, [this] { return view_.session; },
        [this] { return view_.targetId; });
    main_->start();
    const std::vector<FrameSessions::Attached> attached = frameSessions_.attached();
    // All first: a frame's parent key asks which frame its parent's session is.
    for (const FrameSessions::Attached& frame : attached) {
      frames_[frame.sessionId] =
          Frame{frame.session, frame.frameId, frame.parent, false, nullptr, false};
    }
    for (const FrameSessions::Attached& frame : attached) {
      frames_[frame.sessionId].parent = documentKey(frame.parent, frame.parentFrameId);
    }
    startFramesIn(AccessibilityForest::kPage);
    discover(AccessibilityForest::kPage);
  }
  respond(MethodResult::success());
}

void PageAccessibility::stopAll(bool disable) {
  ++generation_;
  if (main_) {
    main_->stop();
    if (disable && view_.session) view_.session->send("Accessibility.disable");
  }
  for (auto& [key, frame] : frames_) {
    if (!frame.watch) continue;
    frame.watch->stop();
    // A frame of its parent's process shares its parent's session.
    if (disable && !frame.inProcess) frame.session->send("Accessibility.disable");
  }
  main_.reset();
  frames_.clear();
}

std::shared_ptr<AccessibilityWatch> PageAccessibility::makeWatch(
    const std::string& key, std::function<AccessibilityWatch::Session()> session,
    std::function<std::string()> frameId) {
  return std::make_shared<AccessibilityWatch>(
      view_, forest_, key,
      AccessibilityWatch::Links{std::move(session), std::move(frameId),
                                [this, key](std::optional<Value> update, bool focusMoved) {
                                  changed(key, std::move(update), focusMoved);
                                }});
}

void PageAccessibility::changed(const std::string& key, std::optional<Value> update,
                                bool focusMoved) {
  if (update) view_.emit(protocol::event::kAccessibilityChanged, std::move(*update));
  // The focus went into a frame (or out of it): its owner's document may not have seen it, as
  // its active element only becomes the owner.
  if (!focusMoved || key == AccessibilityForest::kPage) return;
  const auto frame = frames_.find(key);
  if (frame == frames_.end()) return;
  if (AccessibilityWatch* parent = watchOf(frame->second.parent)) parent->focusMayHaveMoved();
}

AccessibilityWatch* PageAccessibility::watchOf(const std::string& key) {
  if (key == AccessibilityForest::kPage) return main_.get();
  const auto frame = frames_.find(key);
  return frame == frames_.end() ? nullptr : frame->second.watch.get();
}

std::shared_ptr<DevToolsSession> PageAccessibility::sessionOf(const std::string& key) const {
  if (key == AccessibilityForest::kPage) return view_.session;
  const auto frame = frames_.find(key);
  return frame == frames_.end() ? nullptr : frame->second.session;
}

std::string PageAccessibility::documentKey(const std::string& sessionKey,
                                           const std::string& frameId) const {
  if (frameId.empty()) return sessionKey;
  if (sessionKey == AccessibilityForest::kPage) {
    if (frameId == view_.targetId) return sessionKey;
  } else if (const auto frame = frames_.find(sessionKey);
             frame == frames_.end() || frame->second.frameId == frameId) {
    return sessionKey;
  }
  return kInProcess + frameId;
}

void PageAccessibility::discover(const std::string& sessionKey) {
  auto session = sessionOf(sessionKey);
  if (!session) return;
  session->send(
      "Page.getFrameTree", Json::object(),
      [weak = view_.weakRef(this), generation = generation_, sessionKey](base::Result<Json> reply) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation || !reply) return;
        if (sessionKey != AccessibilityForest::kPage && !self->frames_.contains(sessionKey)) return;
        // Outer frames first, so that each finds its parent's document.
        const auto root = reply->find("frameTree");
        if (root == reply->end() || !root->is_object()) return;
        std::vector<const Json*> trees{&*root};
        for (std::size_t i = 0; i < trees.size(); ++i) {
          const auto children = trees[i]->find("childFrames");
          if (children == trees[i]->end() || !children->is_array()) continue;
          for (const Json& child : *children) {
            if (!child.is_object()) continue;
            const Json& frame = child.value("frame", Json::object());
            if (!frame.is_object()) continue;
            self->addInProcess(sessionKey, frame.value("id", ""), frame.value("parentId", ""));
            trees.push_back(&child);
          }
        }
      });
}

void PageAccessibility::addInProcess(const std::string& sessionKey, const std::string& frameId,
                                     const std::string& parentFrameId) {
  const std::string key = kInProcess + frameId;
  if (frameId.empty() || parentFrameId.empty() || frames_.contains(key)) return;
  // A frame that became a target of its own is watched on its own session.
  for (const auto& [other, frame] : frames_) {
    if (!frame.inProcess && frame.frameId == frameId) return;
  }
  auto session = sessionOf(sessionKey);
  if (!session) return;
  frames_[key] =
      Frame{session, frameId, documentKey(sessionKey, parentFrameId), true, nullptr, false};
  startFrame(key);
}

void PageAccessibility::childNavigated(const std::string& sessionKey, const Json& frame) {
  const std::string frameId = frame.value("id", "");
  const std::string key = kInProcess + frameId;
  if (!frames_.contains(key)) return addInProcess(sessionKey, frameId, frame.value("parentId", ""));
  removeInProcessFramesIn(key);
  Frame& found = frames_.at(key);
  if (found.watch) return found.watch->start();
  startFrame(key);
}

void PageAccessibility::removeInProcessFramesIn(const std::string& key) {
  std::vector<std::string> within;
  for (const auto& [frameKey, frame] : frames_) {
    if (frame.inProcess && frame.parent == key) within.push_back(frameKey);
  }
  for (const std::string& frameKey : within) remove(frameKey);
}

void PageAccessibility::pageReplaced() {
  if (!active_) return;
  // The old page's frames went with it; the new page's come as they attach.
  for (auto& [key, frame] : frames_) {
    if (frame.watch) frame.watch->stop();
  }
  for (const std::string& key : forest_.framesIn(AccessibilityForest::kPage)) {
    forest_.removeFrame(key);
  }
  frames_.clear();
  if (main_) main_->restartOnNewPage();
}

void PageAccessibility::onFrameNavigated(const Json& params) {
  if (!active_ || !main_) return;
  const Json& frame = params.value("frame", Json::object());
  if (!frame.is_object()) return;
  if (frame.contains("parentId")) return childNavigated(AccessibilityForest::kPage, frame);
  removeInProcessFramesIn(AccessibilityForest::kPage);
  main_->start();
  // A document back from the back-forward cache has its frames already, without news of them.
  discover(AccessibilityForest::kPage);
}

void PageAccessibility::frameAttached(const FrameSessions::Attached& frame) {
  if (!active_) return;
  // The frame left its parent's process: its old document there goes.
  if (frames_.contains(kInProcess + frame.frameId)) remove(kInProcess + frame.frameId);
  frames_[frame.sessionId] =
      Frame{frame.session, frame.frameId, documentKey(frame.parent, frame.parentFrameId),
            false,         nullptr,       false};
  startFrame(frame.sessionId);
}

void PageAccessibility::frameNavigated(const std::string& sessionId, const Json& params) {
  if (!active_) return;
  auto found = frames_.find(sessionId);
  if (found == frames_.end()) {
    // A frame whose renderer crashed has a document again.
    for (const FrameSessions::Attached& frame : frameSessions_.attached()) {
      if (frame.sessionId == sessionId) frameAttached(frame);
    }
    return;
  }
  const Json& frame = params.value("frame", Json::object());
  if (!frame.is_object()) return;
  if (frame.value("id", "") != found->second.frameId) {
    if (frame.contains("parentId")) childNavigated(sessionId, frame);
    return;
  }
  removeInProcessFramesIn(sessionId);
  found = frames_.find(sessionId);
  if (found->second.watch) {
    found->second.watch->start();
    return discover(sessionId);
  }
  // Its owner element was not found before: asked again for the new document.
  startFrame(sessionId);
}

void PageAccessibility::frameGone(const std::string& sessionId) {
  if (!active_ || !frames_.contains(sessionId)) return;
  // The session whose process holds its owner element.
  std::string host = frames_.at(sessionId).parent;
  while (frames_.contains(host) && frames_.at(host).inProcess) host = frames_.at(host).parent;
  remove(sessionId);
  // Back in its parent's process, its new document there may have been told of before the
  // target went (and passed over while it was still one).
  discover(host);
}

void PageAccessibility::frameDetached(const std::string& sessionKey, const Json& params) {
  if (!active_) return;
  const std::string key = kInProcess + params.value("frameId", "");
  const auto found = frames_.find(key);
  if (found == frames_.end() || found->second.session != sessionOf(sessionKey)) return;
  remove(key);
}

void PageAccessibility::remove(const std::string& key) {
  std::vector<std::string> gone;
  std::optional<Value> update = forest_.removeFrame(key, &gone);
  // With the frames within it, watched or not yet.
  if (gone.empty()) gone.push_back(key);
  for (std::size_t i = 0; i < gone.size(); ++i) {
    for (const auto& [id, frame] : frames_) {
      if (frame.parent == gone[i] && std::find(gone.begin(), gone.end(), id) == gone.end()) {
        gone.push_back(id);
      }
    }
  }
  for (const std::string& goneKey : gone) {
    const auto frame = frames_.find(goneKey);
    if (frame == frames_.end()) continue;
    if (frame->second.watch) frame->second.watch->stop();
    frames_.erase(frame);
  }
  if (update) view_.emit(protocol::event::kAccessibilityChanged, std::move(*update));
}

void PageAccessibility::startFramesIn(const std::string& key) {
  std::vector<std::string> waiting;
  for (const auto& [frameKey, frame] : frames_) {
    if (frame.parent == key && !frame.watch) waiting.push_back(frameKey);
  }
  for (const std::string& frameKey : waiting) startFrame(frameKey);
}

void PageAccessibility::startFrame(const std::string& key) {
  Frame& frame = frames_.at(key);
  if (frame.starting || frame.watch || !forest_.has(frame.parent)) return;
  std::size_t watched = 0;
  for (const auto& [id, other] : frames_) watched += other.starting || other.watch ? 1 : 0;
  if (watched >= kMaxWatchedFrames) return;
  auto parentSession = sessionOf(frame.parent);
  if (!parentSession) return;
  frame.starting = true;
  const std::uint64_t generation = generation_;
  auto weak = view_.weakRef(this);
  // Which element of its parent's document holds it, and where its viewport is in that box.
  parentSession->send("DOM.getFrameOwner", Json{{"frameId", frame.frameId}},
                      [weak, generation, key, parentSession](base::Result<Json> owner) {
                        auto self = weak.lock();
                        if (!self || self->generation_ != generation) return;
                        const auto found = self->frames_.find(key);
                        if (found == self->frames_.end()) return;
                        const std::int64_t element = owner ? owner->value("backendNodeId", 0) : 0;
                        // No owner in its parent's document (it went meanwhile): nothing to hang it
                        // under, until the frame has a new document.
                        if (element == 0) {
                          found->second.starting = false;
                          return;
                        }
                        parentSession->send(
                            "DOM.getBoxModel", Json{{"backendNodeId", element}},
                            [weak, generation, key, element](base::Result<Json> box) {
                              auto self = weak.lock();
                              if (!self || self->generation_ != generation) return;
                              const auto found = self->frames_.find(key);
                              if (found == self->frames_.end()) return;
                              Frame& frame = found->second;
                              if (!self->forest_.has(frame.parent)) return;
                              self->forest_.addFrame(
                                  key, frame.parent, element,
                                  box ? contentInset(*box) : std::array<double, 2>{});
                              auto session = frame.session;
                              frame.watch = self->makeWatch(
                                  key, [session] { return session; },
                                  [frameId = frame.frameId] { return frameId; });
                              frame.watch->start();
                              self->startFramesIn(key);
                              // A frame of another site may hold frames of its own process.
                              if (!frame.inProcess) self->discover(key);
                            });
                      });
}

void PageAccessibility::action(const Value& arguments, Respond respond) {
  const messaging::Map& map = mapOf(arguments, "accessibilityAction");
  const std::int64_t id = integer(field(map, "id"), "accessibilityAction's id");
  const std::string action = textField(map, "action");
  const auto found = active_ ? forest_.find(id) : std::nullopt;
  AccessibilityWatch* watch = found ? watchOf(found->key) : nullptr;
  if (watch == nullptr) return respond(badArguments("no accessible node " + std::to_string(id)));
  if (found->node->backendNodeId == 0) {
    return respond(
        badArguments("the accessible node " + std::to_string(id) + " has no element to act on"));
  }
  watch->act(*found->node, action, arguments, std::move(respond));
}

}  // namespace host
