#include "host/webview/page_accessibility.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "host/webview/channel_arguments.h"
#include "host/webview/devtools_calls.h"
#include "host/webview/page_scripts.h"
#include "host/webview/page_scripts_text.h"
#include "protocol/accessibility_protocol.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

constexpr const char* kWorldName = "tavrin-accessibility";
// A burst of changes (a page building a list, typing) makes one refresh.
constexpr int kSettleMs = 60;
// A watch that saw nothing answers after this, well within the call's deadline.
constexpr int kIdleMs = 20000;
constexpr std::chrono::milliseconds kRestartDelay{150};
// A document whose world keeps failing (a page that never settles) is tried less often.
constexpr std::chrono::milliseconds kSlowRestartDelay{1000};
constexpr int kFastRestarts = 20;

std::string watchExpression() {
  return fillPlaceholders(
      page_script_text::kAccessibilityWatchExpression,
      {{"__SETTLE_MS__", std::to_string(kSettleMs)}, {"__IDLE_MS__", std::to_string(kIdleMs)}});
}

MethodResult badArguments(const std::string& why) {
  return MethodResult::error(protocol::error_code::kBadArguments, why);
}

}  // namespace

void PageAccessibility::setActive(const Value& arguments, Respond respond) {
  const bool* active = arguments.getIf<bool>();
  if (active == nullptr) throw ArgumentError("setAccessibilityActive takes a bool");
  ++generation_;
  tree_.clear();
  resetNext_ = true;
  failedStarts_ = 0;
  if (*active) {
    active_ = true;
    startDocument();
  } else if (active_) {
    active_ = false;
    if (worldContextId_ != 0) {
      view_.session->send(
          "Runtime.evaluate",
          Json{{"expression", std::string(page_script_text::kAccessibilityStopExpression)},
               {"contextId", worldContextId_}});
    }
    worldContextId_ = 0;
    view_.session->send("Accessibility.disable");
  }
  respond(MethodResult::success());
}

void PageAccessibility::pageReplaced() {
  if (!active_) return;
  ++generation_;
  worldContextId_ = 0;
  resetNext_ = true;
  restartSoon();
}

void PageAccessibility::startDocument() {
  const std::uint64_t generation = generation_;
  auto weak = view_.weakRef(this);
  worldContextId_ = 0;
  // Enabling again is harmless, and a page that replaced a crashed one needs it.
  view_.session->send("Accessibility.enable");
  view_.session->send(
      "Page.createIsolatedWorld", Json{{"frameId", view_.targetId}, {"worldName", kWorldName}},
      [weak, generation](base::Result<Json> world) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation || !self->active_) return;
        const std::int64_t contextId = world ? world->value("executionContextId", 0) : 0;
        if (contextId == 0) return self->restartSoon();
        self->worldContextId_ = contextId;
        self->resetNext_ = true;
        self->poll();
      });
}

void PageAccessibility::restartSoon() {
  const std::uint64_t generation = ++generation_;
  const auto delay = failedStarts_++ < kFastRestarts ? kRestartDelay : kSlowRestartDelay;
  view_.connection->runner()->postDelayed(delay, [weak = view_.weakRef(this), generation] {
    auto self = weak.lock();
    if (!self || self->generation_ != generation || !self->active_) return;
    if (self->view_.lifecycle.closed() || !self->view_.session) return;
    self->startDocument();
  });
}

void PageAccessibility::poll() {
  const std::uint64_t generation = generation_;
  view_.session->send("Runtime.evaluate",
                      Json{{"expression", watchExpression()},
                           {"contextId", worldContextId_},
                           {"awaitPromise", true},
                           {"returnByValue", true}},
                      [weak = view_.weakRef(this), generation](base::Result<Json> reply) {
                        auto self = weak.lock();
                        if (!self || self->generation_ != generation || !self->active_) return;
                        // An exception, or no context any more: the document went.
                        if (!reply || reply->contains("exceptionDetails"))
                          return self->restartSoon();
                        const Json& result = reply->value("result", Json::object());
                        if (result.value("value", false) == true) return self->refresh();
                        self->poll();
                      });
}

void PageAccessibility::refresh() {
  const std::uint64_t generation = generation_;
  auto weak = view_.weakRef(this);
  // Both at once; the second reply builds the tree.
  struct Pending {
    std::optional<Json> nodes;
    std::optional<Json> snapshot;
    bool failed = false;
  };
  auto pending = std::make_shared<Pending>();
  auto settle = [weak, generation, pending] {
    if (!pending->failed && (!pending->nodes || !pending->snapshot)) return;
    auto self = weak.lock();
    if (!self || self->generation_ != generation || !self->active_) return;
    if (pending->failed) return self->restartSoon();
    std::optional<Value> update;
    try {
      update = self->tree_.refresh(*pending->nodes, *pending->snapshot, self->resetNext_);
    } catch (const Json::exception&) {
      return self->restartSoon();
    }
    self->resetNext_ = false;
    self->failedStarts_ = 0;
    if (update) self->view_.emit(protocol::event::kAccessibilityChanged, std::move(*update));
    self->poll();
  };
  view_.session->send("Accessibility.getFullAXTree", Json::object(),
                      [pending, settle](base::Result<Json> reply) {
                        if (pending->failed) return;
                        if (!reply) {
                          pending->failed = true;
                        } else {
                          pending->nodes = reply->value("nodes", Json::array());
                        }
                        settle();
                      });
  view_.session->send("DOMSnapshot.captureSnapshot", Json{{"computedStyles", Json::array()}},
                      [pending, settle](base::Result<Json> reply) {
                        if (pending->failed) return;
                        // Without the layout the tree still counts, without bounds.
                        pending->snapshot = reply ? std::move(*reply) : Json();
                        settle();
                      });
}

void PageAccessibility::action(const Value& arguments, Respond respond) {
  namespace a = protocol::accessibility_action;
  const messaging::Map& map = mapOf(arguments, "accessibilityAction");
  const std::int64_t id = integer(field(map, "id"), "accessibilityAction's id");
  const std::string action = textField(map, "action");
  const AccessibleNode* node = active_ ? tree_.find(id) : nullptr;
  if (node == nullptr) return respond(badArguments("no accessible node " + std::to_string(id)));
  if (node->backendNodeId == 0) {
    return respond(
        badArguments("the accessible node " + std::to_string(id) + " has no element to act on"));
  }
  const Json target{{"backendNodeId", node->backendNodeId}};
  if (action == a::kFocus) {
    view_.session->send("DOM.focus", target, replyWhenDone(std::move(respond)));
  } else if (action == a::kScrollIntoView) {
    view_.session->send("DOM.scrollIntoViewIfNeeded", target, replyWhenDone(std::move(respond)));
  } else if (action == a::kPress || action == a::kSetValue || action == a::kSetSelection) {
    callOnNode(*node, action, arguments, std::move(respond));
  } else {
    respond(badArguments("no accessibility action \"" + action + "\""));
  }
}

void PageAccessibility::callOnNode(const AccessibleNode& node, const std::string& action,
                                   const Value& arguments, Respond respond) {
  const messaging::Map& map = arguments.asMap();
  Json callArguments =
      Json::array({Json{{"value", action}}, Json{{"value", optionalTextField(map, "value")}},
                   Json{{"value", optionalIntField(map, "start", 0)}},
                   Json{{"value", optionalIntField(map, "end", 0)}}});
  Json resolve{{"backendNodeId", node.backendNodeId}};
  if (worldContextId_ != 0) resolve["executionContextId"] = worldContextId_;
  auto session = view_.session;
  session->send(
      "DOM.resolveNode", std::move(resolve),
      [session, respond, callArguments = std::move(callArguments)](base::Result<Json> resolved) {
        if (!resolved) return respond(resultForDevToolsError(resolved.error()));
        const std::string objectId =
            resolved->value("object", Json::object()).value("objectId", "");
        if (objectId.empty()) return respond(badArguments("the element is gone"));
        session->send(
            "Runtime.callFunctionOn",
            Json{{"objectId", objectId},
                 {"functionDeclaration",
                  std::string(page_script_text::kAccessibilityActionFunction)},
                 {"arguments", callArguments},
                 {"returnByValue", true},
                 {"userGesture", true}},
            [session, objectId, respond](base::Result<Json> called) {
              session->send("Runtime.releaseObject", Json{{"objectId", objectId}});
              if (!called) return respond(resultForDevToolsError(called.error()));
              if (called->contains("exceptionDetails") ||
                  called->value("result", Json::object()).value("value", false) != true) {
                return respond(MethodResult::error(protocol::error_code::kBrowserError,
                                                   "the element did not take the action"));
              }
              respond(MethodResult::success());
            });
      });
}

}  // namespace host
