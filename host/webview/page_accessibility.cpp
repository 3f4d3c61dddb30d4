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
    for (const FrameSessions::Attached& frame : frameSessions_.attached()) {
      frames_[frame.sessionId] = Frame{frame, nullptr};
    }
    startFramesIn(AccessibilityForest::kPage);
  }
  respond(MethodResult::success());
}

void PageAccessibility::stopAll(bool disable) {
  ++generation_;
  if (main_) {
    main_->stop();
    if (disable && view_.session) view_.session->send("Accessibility.disable");
  }
  for (auto& [sessionId, frame] : frames_) {
    if (!frame.watch) continue;
    frame.watch->stop();
    if (disable) frame.attached.session->send("Accessibility.disable");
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
  if (AccessibilityWatch* parent = watchOf(frame->second.attached.parent)) {
    parent->focusMayHaveMoved();
  }
}

AccessibilityWatch* PageAccessibility::watchOf(const std::string& key) {
  if (key == AccessibilityForest::kPage) return main_.get();
  const auto frame = frames_.find(key);
  return frame == frames_.end() ? nullptr : frame->second.watch.get();
}

std::shared_ptr<DevToolsSession> PageAccessibility::sessionOf(const std::string& key) const {
  if (key == AccessibilityForest::kPage) return view_.session;
  const auto frame = frames_.find(key);
  return frame == frames_.end() ? nullptr : frame->second.attached.session;
}

void PageAccessibility::pageReplaced() {
  if (!active_) return;
  // The old page's frames went with it; the new page's come as they attach.
  for (auto& [sessionId, frame] : frames_) {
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
  if (!frame.is_object() || frame.contains("parentId")) return;
  main_->start();
}

void PageAccessibility::frameAttached(const FrameSessions::Attached& frame) {
  if (!active_) return;
  frames_[frame.sessionId] = Frame{frame, nullptr};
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
  if (!frame.is_object() || frame.value("id", "") != found->second.attached.frameId) return;
  if (found->second.watch) return found->second.watch->start();
  // Its owner element was not found before: asked again for the new document.
  startFrame(sessionId);
}

void PageAccessibility::frameGone(const std::string& sessionId) {
  if (!active_ || !frames_.contains(sessionId)) return;
  std::vector<std::string> gone;
  std::optional<Value> update = forest_.removeFrame(sessionId, &gone);
  // With the frames within it, watched or not yet.
  if (gone.empty()) gone.push_back(sessionId);
  for (std::size_t i = 0; i < gone.size(); ++i) {
    for (const auto& [id, frame] : frames_) {
      if (frame.attached.parent == gone[i] &&
          std::find(gone.begin(), gone.end(), id) == gone.end()) {
        gone.push_back(id);
      }
    }
  }
  for (const std::string& key : gone) {
    const auto frame = frames_.find(key);
    if (frame == frames_.end()) continue;
    if (frame->second.watch) frame->second.watch->stop();
    frames_.erase(frame);
  }
  if (update) view_.emit(protocol::event::kAccessibilityChanged, std::move(*update));
}

void PageAccessibility::startFramesIn(const std::string& key) {
  std::vector<std::string> waiting;
  for (const auto& [sessionId, frame] : frames_) {
    if (frame.attached.parent == key && !frame.watch) waiting.push_back(sessionId);
  }
  for (const std::string& sessionId : waiting) startFrame(sessionId);
}

void PageAccessibility::startFrame(const std::string& sessionId) {
  Frame& frame = frames_.at(sessionId);
  if (frame.starting || frame.watch || !forest_.has(frame.attached.parent)) return;
  std::size_t watched = 0;
  for (const auto& [id, other] : frames_) watched += other.starting || other.watch ? 1 : 0;
  if (watched >= kMaxWatchedFrames) return;
  auto parentSession = sessionOf(frame.attached.parent);
  if (!parentSession) return;
  frame.starting = true;
  const std::uint64_t generation = generation_;
  auto weak = view_.weakRef(this);
  // Which element of its parent's document holds it, and where its viewport is in that box.
  parentSession->send("DOM.getFrameOwner", Json{{"frameId", frame.attached.frameId}},
                      [weak, generation, sessionId, parentSession](base::Result<Json> owner) {
                        auto self = weak.lock();
                        if (!self || self->generation_ != generation) return;
                        const auto found = self->frames_.find(sessionId);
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
                            [weak, generation, sessionId, element](base::Result<Json> box) {
                              auto self = weak.lock();
                              if (!self || self->generation_ != generation) return;
                              const auto found = self->frames_.find(sessionId);
                              if (found == self->frames_.end()) return;
                              Frame& frame = found->second;
                              if (!self->forest_.has(frame.attached.parent)) return;
                              self->forest_.addFrame(
                                  sessionId, frame.attached.parent, element,
                                  box ? contentInset(*box) : std::array<double, 2>{});
                              auto session = frame.attached.session;
                              frame.watch = self->makeWatch(
                                  sessionId, [session] { return session; },
                                  [frameId = frame.attached.frameId] { return frameId; });
                              frame.watch->start();
                              self->startFramesIn(sessionId);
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
