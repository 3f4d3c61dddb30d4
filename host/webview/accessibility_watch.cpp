/*
 * Runs a loop for one document: begin() makes an isolated world, poll() keeps a long evaluation
 * open in it, and the answers set pending flags that work() turns into one refresh at a time. A
 * refresh gathers DevTools replies, hands them to the forest and ends in done(), which passes the
 * update on and looks for more work. Callbacks hold the watch weakly and compare the generation
 * they were sent in with generation_, so starting over drops late replies without cancelling them.
 * A failed world, poll or whole tree goes through restartSoon() back to begin(). act() stands
 * beside the loop: it runs an action on a node's element, then asks for a focus refresh.
 */
#include "host/webview/accessibility_watch.h"

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// Names the isolated world and also begins the name of each watch's object group.
constexpr const char* kWorldName = "tavrin-accessibility";
// A burst of changes (a page building a list, typing) makes one refresh.
constexpr int kSettleMs = 60;
// A watch that saw nothing answers after this, well within the call's deadline.
constexpr int kIdleMs = 20000;
constexpr std::chrono::milliseconds kRestartDelay{150};
// A document whose world keeps failing (a page that never settles) is tried less often.
constexpr std::chrono::milliseconds kSlowRestartDelay{1000};
// Failed starts in a row before the slow delay: the first 20 restarts wait 150 ms each, the 21st
// and later ones 1000 ms, until a whole refresh succeeds or start() is called.
constexpr int kFastRestarts = 20;
// A text field's selection, called on the focused element.
constexpr const char* kSelectionFunction =
    "function() { return typeof this.selectionStart === 'number' && "
    "this.selectionStart !== null ? [this.selectionStart, this.selectionEnd] : null; }";

// The script's two timings are filled in here, so the constants above are the one place to change
// them.
std::string watchExpression() {
  return fillPlaceholders(
      page_script_text::kAccessibilityWatchExpression,
      {{"__SETTLE_MS__", std::to_string(kSettleMs)}, {"__IDLE_MS__", std::to_string(kIdleMs)}});
}

MethodResult badArguments(const std::string& why) {
  return MethodResult::error(protocol::error_code::kBadArguments, why);
}

// The snapshot holds every document of the session's process; the tree takes the first, so the
// watched frame's goes first. Without it, no bounds.
Json ownDocumentFirst(Json snapshot, const std::string& frameId) {
  // Anything but an object goes back as it came; a null one means a tree without bounds.
  if (!snapshot.is_object()) return snapshot;
  // A missing "documents" becomes null through operator[], which the array check below turns into
  // "no bounds".
  Json& documents = snapshot["documents"];
  const Json& strings = snapshot.value("strings", Json::array());
  if (!documents.is_array() || !strings.is_array()) return Json();
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // A document names its frame by an index into the snapshot's shared string table, not by the
    // id itself: a frameId of 7 means strings[7].
    const Json& index = documents[i].is_object() ? documents[i].value("frameId", Json()) : Json();
    if (!index.is_number_integer()) continue;
    const auto at = index.get<std::int64_t>();
    // The range is checked before strings[at] is read, as indexing a const array past its end is
    // undefined. The comparison is between JSON values, so an entry that is no string simply does
    // not match.
    if (at < 0 || static_cast<std::size_t>(at) >= strings.size() || strings[at] != Json(frameId)) {
      continue;
    }
    // A swap is enough, since the order of the documents after the first does not matter to the
    // tree: a match at 2 trades places with 0.
    if (i != 0) std::swap(documents[0], documents[i]);
    return snapshot;
  }
  // No document of this frame: better no boxes than those of another document.
  return Json();
}

}  // namespace

AccessibilityWatch::AccessibilityWatch(ViewContext& view, AccessibilityForest& forest,
                                       std::string key, Links links)
    : view_(view),
      forest_(forest),
      key_(std::move(key)),
      links_(std::move(links)),
      // Each document's own: a group released by one frame's watch leaves the others' objects.
      objectGroup_(std::string(kWorldName) + ":" + key_) {}

// Asked first by the callbacks that touch the watch's state. They carry the generation they were
// sent in: a reply sent in round 4 is dropped once generation_ is 5.
bool AccessibilityWatch::current(std::uint64_t generation) const {
  return !stopped_ && generation == generation_;
}

// The generation goes up before anything is sent, so replies and timers under way find themselves
// outdated. Nothing here sets stopped_ back to false, so a stop is final for this object.
void AccessibilityWatch::stop() {
  ++generation_;
  stopped_ = true;
  stopWorld();
}

// No reply is awaited, as the context may already be gone with its document. Setting the id to 0
// makes a second call send nothing.
void AccessibilityWatch::stopWorld() {
  if (worldContextId_ != 0) {
    links_.session()->send(
        "Runtime.evaluate",
        Json{{"expression", std::string(page_script_text::kAccessibilityStopExpression)},
             {"contextId", worldContextId_}});
  }
  worldContextId_ = 0;
}

// Unlike restartSoon() this begins at once and forgets earlier failures, so a new document gets
// the fast restarts again.
void AccessibilityWatch::start() {
  ++generation_;
  failedStarts_ = 0;
  begin();
}

// Opens a round under the current generation; callers raise generation_ first, so that nothing of
// the round before can act on the flags reset here.
void AccessibilityWatch::begin() {
  const std::uint64_t generation = generation_;
  auto weak = handle();
  // The last world's watch, where its document is still there (or comes back from the
  // back-forward cache), stops: the new world watches on its own.
  stopWorld();
  // An abandoned round's replies are dropped before they reach done(), so its busy_ would stay set
  // and block work() for good if it were not cleared here.
  busy_ = deferred_ = false;
  pendingStructure_ = pendingFocus_ = pendingLayout_ = false;
  // Enabling again is harmless, and a page that replaced a crashed one needs it.
  links_.session()->send("Accessibility.enable");
  links_.session()->send(
      "Page.createIsolatedWorld", Json{{"frameId", links_.frameId()}, {"worldName", kWorldName}},
      [weak, generation](base::Result<Json> world) {
        auto self = weak.lock();
        if (!self || !self->current(generation)) return;
        // A failed call and a reply without an id both give 0, which stands for "no world"
        // throughout, and lead to another try.
        const std::int64_t contextId = world ? world->value("executionContextId", 0) : 0;
        if (contextId == 0) return self->restartSoon();
        self->worldContextId_ = contextId;
        self->resetNext_ = true;
        // The whole tree at once: a document back from the back-forward cache keeps the world
        // it had, whose watch says nothing until the next change.
        self->pendingStructure_ = true;
        // The wait earned by the last document's slow refresh must not hold back the first tree of
        // this one.
        self->nextRefresh_ = {};
        self->work();
        self->poll();
      });
}

// The world's id is dropped without a stop message, because its document is going away. With the
// id at 0, focusMayHaveMoved() does nothing until begin() has a new world.
void AccessibilityWatch::restartOnNewPage() {
  worldContextId_ = 0;
  resetNext_ = true;
  restartSoon();
}

// Raising the generation here drops the failed round's other replies and also any restart timer
// still waiting: of several calls in a row, the last one's timer is the one that begins.
void AccessibilityWatch::restartSoon() {
  const std::uint64_t generation = ++generation_;
  const auto delay = failedStarts_++ < kFastRestarts ? kRestartDelay : kSlowRestartDelay;
  view_.connection->runner()->postDelayed(delay, [weak = handle(), generation] {
    auto self = weak.lock();
    if (!self || !self->current(generation)) return;
    // With the view closed or the session gone the watch gives up here without another timer; a
    // later start() or restartOnNewPage() is needed to go on.
    if (self->view_.lifecycle.closed() || !self->links_.session()) return;
    self->begin();
  });
}

// A long poll: the expression's promise is awaited, so the reply comes when something changed or
// the idle time ran out, and the callback then asks again. The loop has no other end than a
// failure, which restarts it, or a newer generation.
void AccessibilityWatch::poll() {
  const std::uint64_t generation = generation_;
  links_.session()->send("Runtime.evaluate",
                         Json{{"expression", watchExpression()},
                              {"contextId", worldContextId_},
                              {"awaitPromise", true},
                              {"returnByValue", true}},
                         [weak = handle(), generation](base::Result<Json> reply) {
                           auto self = weak.lock();
                           if (!self || !self->current(generation)) return;
                           // An exception, or no context any more: the document went.
                           if (!reply || reply->contains("exceptionDetails"))
                             return self->restartSoon();
                           const Json& kinds =
                               reply->value("result", Json::object()).value("value", Json());
                           // An answer that is no object carries no news and just leads to the
                           // next poll. The flags are or-ed in, so a kind reported while a refresh
                           // is running stays noted until work() takes it.
                           if (kinds.is_object()) {
                             self->pendingStructure_ |= kinds.value("structure", false);
                             self->pendingFocus_ |= kinds.value("focus", false);
                             self->pendingLayout_ |= kinds.value("layout", false);
                             self->work();
                           }
                           self->poll();
                         });
}

// Picks one piece by priority: a whole refresh that is due, then the focus, then the bounds. With
// a whole refresh pending but not yet due, focus and layout still go ahead, so a large page does
// not delay the focus. Called again from done(), from poll() and from the timer below.
void AccessibilityWatch::work() {
  if (busy_ || deferred_) return;
  const auto now = std::chrono::steady_clock::now();
  if (pendingStructure_ && now >= nextRefresh_) {
    // The whole tree and layout cover the smaller kinds too. Flags are cleared before the requests
    // go out, not after, so that a change reported meanwhile sets them again and gets a refresh of
    // its own.
    pendingStructure_ = pendingFocus_ = pendingLayout_ = false;
    busy_ = true;
    return refresh();
  }
  if (pendingFocus_) {
    pendingFocus_ = false;
    busy_ = true;
    return refreshFocus();
  }
  if (pendingLayout_) {
    pendingLayout_ = false;
    busy_ = true;
    return refreshBounds();
  }
  // Past this line the structure is pending but too early, and nothing smaller is left to do.
  if (!pendingStructure_) return;
  // While this is set work() returns at its first line, so one timer at most is waiting; reports
  // that come meanwhile stay in their flags until it fires. The cast cuts fractions off, hence the
  // extra millisecond: 12.7 ms left becomes 12 + 1 = 13, not 12, which would wake too early.
  deferred_ = true;
  view_.connection->runner()->postDelayed(
      std::chrono::duration_cast<std::chrono::milliseconds>(nextRefresh_ - now) +
          std::chrono::milliseconds(1),
      [weak = handle(), generation = generation_] {
        auto self = weak.lock();
        if (!self || !self->current(generation)) return;
        self->deferred_ = false;
        self->work();
      });
}

// The common end of the three refreshes, also with no update to tell, since busy_ is cleared here.
// It is cleared before the callback, so a changed() that leads back into focusMayHaveMoved() can
// start work; the work() at the end then finds the watch busy and returns.
void AccessibilityWatch::done(std::optional<Value> update, bool focusMoved) {
  busy_ = false;
  links_.changed(std::move(update), focusMoved);
  work();
}

// Without a world there is nothing to ask, and nothing is lost: begin() takes the whole tree once
// it has one.
void AccessibilityWatch::focusMayHaveMoved() {
  if (stopped_ || worldContextId_ == 0) return;
  pendingFocus_ = true;
  work();
}

// Sends two requests and builds the tree when both have answered, in whichever order. A failed
// tree restarts the watch; a failed layout does not.
void AccessibilityWatch::refresh() {
  const std::uint64_t generation = generation_;
  const auto started = std::chrono::steady_clock::now();
  auto weak = handle();
  // Both at once; the second reply builds the tree.
  struct Pending {
    // An empty optional means "not answered yet", unlike a null Json, which is an answer without
    // content. A failed snapshot is stored as null and so still lets settle() go on.
    std::optional<Json> nodes;
    std::optional<Json> snapshot;
    bool failed = false;
  };
  auto pending = std::make_shared<Pending>();
  auto settle = [weak, generation, pending, started] {
    if (!pending->failed && (!pending->nodes || !pending->snapshot)) return;
    auto self = weak.lock();
    if (!self || !self->current(generation)) return;
    // A restart leaves busy_ set; begin() clears it.
    if (pending->failed) return self->restartSoon();
    std::optional<Value> update;
    try {
      // Reads resetNext_ now and clears it only after success, so a tree that could not be read
      // leaves the next one marked as a new document's.
      update =
          self->forest_.refresh(self->key_, *pending->nodes, *pending->snapshot, self->resetNext_);
    } catch (const Json::exception&) {
      return self->restartSoon();
    }
    self->resetNext_ = false;
    self->failedStarts_ = 0;
    // A page large enough to take long is taken whole at most half the time.
    const auto now = std::chrono::steady_clock::now();
    // If taking it lasted 400 ms, the next may start 400 ms from now, that is 800 ms after this
    // one started.
    self->nextRefresh_ = now + (now - started);
    self->done(std::move(update));
  };
  // The page's main document is the session's; any other is asked for by its frame.
  const Json treeParams =
      key_ == AccessibilityForest::kPage ? Json::object() : Json{{"frameId", links_.frameId()}};
  links_.session()->send("Accessibility.getFullAXTree", treeParams,
                         [pending, settle](base::Result<Json> reply) {
                           // After a failure the restart is already on its way, so the other reply
                           // has nothing to add.
                           if (pending->failed) return;
                           if (!reply) {
                             pending->failed = true;
                           } else {
                             pending->nodes = reply->value("nodes", Json::array());
                           }
                           settle();
                         });
  links_.session()->send("DOMSnapshot.captureSnapshot", Json{{"computedStyles", Json::array()}},
                         [pending, settle, frameId = links_.frameId()](base::Result<Json> reply) {
                           if (pending->failed) return;
                           // Without the layout the tree still counts, without bounds.
                           pending->snapshot =
                               reply ? ownDocumentFirst(std::move(*reply), frameId) : Json();
                           settle();
                         });
}

// Asks in steps: the array of elements from the page's script, the array's entries as remote
// objects, then each entry's engine nodes and the first one's selection. Entry 0 is the focused
// element, the others are changed ones. Each way out goes through finish(), or busy_ would stay
// set.
void AccessibilityWatch::refreshFocus() {
  const std::uint64_t generation = generation_;
  auto weak = handle();
  auto session = links_.session();
  // The nodes of each element, in the elements' order; then the tree takes them.
  struct Gathered {
    std::vector<Json> nodes;
    std::array<std::int64_t, 2> selection{-1, -1};  // the focused field's
    std::size_t waiting = 0;
  };
  auto gathered = std::make_shared<Gathered>();
  // Holds the session itself, so the remote objects are released even when the watch is gone or
  // has started over by now.
  auto finish = [weak, generation, gathered, session, group = objectGroup_] {
    session->send("Runtime.releaseObjectGroup", Json{{"objectGroup", group}});
    auto self = weak.lock();
    if (!self || !self->current(generation)) return;
    Json nodes = Json::array();
    std::string focused;
    for (std::size_t i = 0; i < gathered->nodes.size(); ++i) {
      // An entry without an object, or whose call failed, is still null here and is skipped. If
      // that is entry 0, `focused` stays empty, which the tree takes as the page's body.
      const Json& elementNodes = gathered->nodes[i];
      if (!elementNodes.is_array()) continue;
      // The element's own node comes first.
      if (i == 0 && !elementNodes.empty() && elementNodes[0].is_object()) {
        const Json& id = elementNodes[0].value("nodeId", Json());
        if (id.is_string()) focused = id.get<std::string>();
      }
      for (const Json& node : elementNodes) nodes.push_back(node);
    }
    bool unknown = false;
    bool added = false;
    const AccessibilityTree* tree = self->forest_.tree(self->key_);
    // Compared with the focus after the update, to tell changed() whether it moved. A tree that
    // does not exist yet counts as 0.
    const std::int64_t focusBefore = tree != nullptr ? tree->focus() : 0;
    std::optional<Value> update;
    try {
      update = self->forest_.updateNodes(self->key_, nodes, focused, gathered->selection, &unknown,
                                         &added);
    } catch (const Json::exception&) {
      // Nodes that cannot be read do not restart the watch as in refresh(); the whole tree is
      // taken instead.
      unknown = true;
    }
    // A node the tree does not hold yet: the whole tree places it. New leaves: their bounds.
    if (unknown) self->pendingStructure_ = true;
    if (added) self->pendingLayout_ = true;
    tree = self->forest_.tree(self->key_);
    self->done(std::move(update), tree != nullptr && tree->focus() != focusBefore);
  };
  // Without returnByValue the array stays in the page's process as a remote object, and its
  // elements can be asked about one by one. The group keeps them reachable until finish() releases
  // it.
  session->send(
      "Runtime.evaluate",
      Json{{"expression", std::string(page_script_text::kAccessibilityChangedElementsExpression)},
           {"contextId", worldContextId_},
           {"objectGroup", objectGroup_}},
      [session, gathered, finish](base::Result<Json> elements) {
        const std::string arrayId =
            elements ? elements->value("result", Json::object()).value("objectId", "") : "";
        if (arrayId.empty()) return finish();
        session->send(
            "Runtime.getProperties", Json{{"objectId", arrayId}, {"ownProperties", true}},
            [session, gathered, finish](base::Result<Json> properties) {
              const Json& list =
                  properties ? properties->value("result", Json::array()) : Json::array();
              // Array elements by index; "length" and the like are not elements.
              std::vector<std::pair<std::size_t, std::string>> objects;
              for (const Json& property : list) {
                if (!property.is_object()) continue;
                const std::string name = property.value("name", "");
                if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
                  continue;
                }
                const std::size_t index = std::stoul(name);
                // Bounds both the vector and the number of calls, whatever the script returns:
                // entries 0 to 63 count.
                if (index >= 64) continue;
                // Grown for entries without an object as well, so that places match indices. The
                // vector has its final size before any call below is sent, so their replies can
                // write to nodes[index].
                if (gathered->nodes.size() <= index) gathered->nodes.resize(index + 1);
                const std::string objectId =
                    property.value("value", Json::object()).value("objectId", "");
                if (!objectId.empty()) objects.emplace_back(index, objectId);
              }
              if (objects.empty()) return finish();
              // Relies on the reply listing the indices in ascending order, so that entry 0, if it
              // is an object, is at the front.
              const bool focusedElement = objects.front().first == 0;
              // Counts the replies to come, set before the first call is sent so that no early
              // reply brings it to 0. A focused element and two changed ones give 3 + 1 = 4: three
              // node calls and one for the selection.
              gathered->waiting = objects.size() + (focusedElement ? 1 : 0);
              if (focusedElement) {
                session->send(
                    "Runtime.callFunctionOn",
                    Json{{"objectId", objects.front().second},
                         {"functionDeclaration", kSelectionFunction},
                         {"returnByValue", true}},
                    [gathered, finish](base::Result<Json> selection) {
                      const Json& value =
                          selection
                              ? selection->value("result", Json::object()).value("value", Json())
                              : Json();
                      // An element without a text selection answers null and keeps [-1, -1].
                      if (value.is_array() && value.size() == 2 && value[0].is_number_integer() &&
                          value[1].is_number_integer()) {
                        gathered->selection = {value[0].get<std::int64_t>(),
                                               value[1].get<std::int64_t>()};
                      }
                      if (--gathered->waiting == 0) finish();
                    });
              }
              for (const auto& [index, objectId] : objects) {
                // The focused element alone; a changed one with its relatives, whose children
                // hold its text.
                session->send("Accessibility.getPartialAXTree",
                              Json{{"objectId", objectId}, {"fetchRelatives", index != 0}},
                              [gathered, finish, index = index](base::Result<Json> partial) {
                                if (partial) {
                                  gathered->nodes[index] = partial->value("nodes", Json::array());
                                }
                                // Failed calls count down too; otherwise one element that went
                                // away would keep finish() from running.
                                if (--gathered->waiting == 0) finish();
                              });
              }
            });
      });
}

// Takes the layout alone. Where the snapshot fails, lacks this frame or cannot be read, done()
// still runs without an update, so the next piece of work can start.
void AccessibilityWatch::refreshBounds() {
  const std::uint64_t generation = generation_;
  links_.session()->send(
      "DOMSnapshot.captureSnapshot", Json{{"computedStyles", Json::array()}},
      [weak = handle(), generation](base::Result<Json> snapshot) {
        auto self = weak.lock();
        if (!self || !self->current(generation)) return;
        std::optional<Value> update;
        Json own =
            snapshot ? ownDocumentFirst(std::move(*snapshot), self->links_.frameId()) : Json();
        if (own.is_object()) {
          try {
            update = self->forest_.updateBounds(self->key_, own);
          } catch (const Json::exception&) {
          }
        }
        self->done(std::move(update));
      });
}

void AccessibilityWatch::act(const AccessibleNode& node, const std::string& action,
                             const Value& arguments, Respond respond) {
  namespace a = protocol::accessibility_action;
  // Focus events need a focused window, which a frame of another site need not be: whatever the
  // action did to the focus is read again.
  respond = [weak = handle(), respond = std::move(respond)](messaging::MethodResult result) {
    if (auto self = weak.lock()) self->focusMayHaveMoved();
    respond(std::move(result));
  };
  const Json target{{"backendNodeId", node.backendNodeId}};
  if (action == a::kFocus) {
    links_.session()->send("DOM.focus", target, replyWhenDone(std::move(respond)));
  } else if (action == a::kScrollIntoView) {
    links_.session()->send("DOM.scrollIntoViewIfNeeded", target, replyWhenDone(std::move(respond)));
  } else if (action == a::kPress || action == a::kSetValue || action == a::kSetSelection) {
    // These have no DevTools command taking just the node, so a script function is called on the
    // element instead.
    callOnNode(node, action, arguments, std::move(respond));
  } else {
    respond(badArguments("no accessibility action \"" + action + "\""));
  }
}

// Two calls in a row: the DOM node becomes a remote object, then the action function runs on it
// with the action's name, value, start and end, in that order.
void AccessibilityWatch::callOnNode(const AccessibleNode& node, const std::string& action,
                                    const Value& arguments, Respond respond) {
  const messaging::Map& map = arguments.asMap();
  Json callArguments =
      Json::array({Json{{"value", action}}, Json{{"value", optionalTextField(map, "value")}},
                   Json{{"value", optionalIntField(map, "start", 0)}},
                   Json{{"value", optionalIntField(map, "end", 0)}}});
  Json resolve{{"backendNodeId", node.backendNodeId}};
  // In the isolated world the function sees the browser's own prototypes, not those the page may
  // have replaced. Without a world the field is left out and the engine chooses the context.
  if (worldContextId_ != 0) resolve["executionContextId"] = worldContextId_;
  auto session = links_.session();
  session->send(
      "DOM.resolveNode", std::move(resolve),
      [session, respond, callArguments = std::move(callArguments)](base::Result<Json> resolved) {
        if (!resolved) return respond(resultForDevToolsError(resolved.error()));
        const std::string objectId =
            resolved->value("object", Json::object()).value("objectId", "");
        if (objectId.empty()) return respond(badArguments("the element is gone"));
        // With userGesture the call counts as the user's own, so handlers it sets off may do what
        // needs user activation, such as opening a window.
        session->send(
            "Runtime.callFunctionOn",
            Json{{"objectId", objectId},
                 {"functionDeclaration",
                  std::string(page_script_text::kAccessibilityActionFunction)},
                 {"arguments", callArguments},
                 {"returnByValue", true},
                 {"userGesture", true}},
            [session, objectId, respond](base::Result<Json> called) {
              // This object was resolved outside objectGroup_, so a focus refresh does not release
              // it meanwhile, and it has to be released by its id here, whether the call worked or
              // not.
              session->send("Runtime.releaseObject", Json{{"objectId", objectId}});
              if (!called) return respond(resultForDevToolsError(called.error()));
              // Success takes an explicit true from the function; a result without a value falls
              // back to false and is answered as an error.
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
