/*
 * Turns the UI's input commands into events for the page. A command is parsed and folded into the
 * held state (mouse, touches, modifiers, zoom) as soon as it arrives, and then submitted to the
 * input order, which runs the actual send when its turn comes. Mouse, touch and wheel events go to
 * the sink the links name, while keys and input method text go as DevTools calls on the page's
 * session. Both routes signal the order once the input is taken in, and answer the UI. Beside
 * this, a cursor probe asks the page for the shape under the pointer and tells the UI when it
 * changes.
 */
#include "host/webview/page_input.h"

#include "host/webview/channel_arguments.h"
#include "host/webview/cursor_names.h"
#include "host/webview/devtools_calls.h"
#include "host/webview/key_input.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

// Answers the UI and tells the order that the input has been taken in.
InputDone answerWith(messaging::MethodChannel::ResultCallback respond, InputOrder::Taken taken) {
  // The order is told whether or not the delivery succeeded, as a failed input must not hold up
  // what comes after it; a failure reaches the UI as an error result.
  return [respond = std::move(respond), taken = std::move(taken)](base::Status delivered) {
    taken();
    respond(delivered ? MethodResult::success() : resultForDevToolsError(delivered.error()));
  };
}

}  // namespace

PageInput::PageInput(ViewContext& view, Links links)
    : view_(view),
      links_(std::move(links)),
      focus_([this]() -> std::shared_ptr<base::TaskRunner> {
        // Looked up at each use, as the connection can be absent; the delayed wake holds only a
        // weak reference, so it does nothing once the view has gone.
        return view_.connection ? view_.connection->runner() : nullptr;
      }),
      order_(InputOrder::Links{[this](std::chrono::milliseconds delay) {
        if (!view_.connection) return;
        view_.connection->runner()->postDelayed(delay, [weak = view_.weakRef(this)] {
          if (auto self = weak.lock()) self->order_.wake();
        });
      }}) {}

void PageInput::sendInTurn(InputOrder::Way way, const char* method, std::vector<Json> calls,
                           Respond respond) {
  // The session is checked when the turn comes, not at submission, because the page may go while
  // the input waits. In that case the turn is still given back before the error is answered.
  order_.submit(way, true,
                [this, method, calls = std::move(calls),
                 respond = std::move(respond)](InputOrder::Taken taken) mutable {
                  if (!view_.session || calls.empty()) {
                    taken();
                    return respond(MethodResult::error(protocol::error_code::kBrowserError,
                                                       "the page has gone"));
                  }
                  Json last = std::move(calls.back());
                  calls.pop_back();
                  // Only the last call carries a reply handler. A drop that arrives with no drag
                  // under way makes two calls: dragEnter goes out unobserved, and the answer to
                  // drop both ends the turn and answers the UI.
                  for (Json& call : calls) view_.session->send(method, std::move(call));
                  view_.session->send(
                      method, std::move(last),
                      [taken = std::move(taken),
                       done = replyWhenDone(std::move(respond))](const base::Result<Json>& reply) {
                        taken();
                        done(reply);
                      });
                });
}

// A press differs from the other mouse events in that its turn can outlast its delivery: the UI is
// answered at once, but the turn ends only when the focus has settled.
void PageInput::mouseInTurn(const MouseEvent& event, Respond respond) {
  const bool move = event.type == MouseEvent::Type::Moved;
  order_.submit(
      InputOrder::Way::Pointer, !move,
      [this, event, respond = std::move(respond)](InputOrder::Taken taken) mutable {
        if (event.type != MouseEvent::Type::Pressed) {
          return links_.sink().mouse(event, answerWith(std::move(respond), std::move(taken)));
        }
        // A press may move the focus to another frame's widget: what follows waits until the
        // browser knows where (focus_settle.h).
        links_.sink().mouse(event, [weak = view_.weakRef(this), respond = std::move(respond),
                                    taken = std::move(taken)](base::Status delivered) mutable {
          auto self = weak.lock();
          std::vector<std::string> frames;
          if (self && delivered && self->links_.frameSessionIds)
            frames = self->links_.frameSessionIds();
          // The empty function stands in for the turn's end, which the next lines decide.
          answerWith(std::move(respond), [] {})(delivered);
          // The list is filled only when the view is alive and the press was delivered, so past
          // this check self is not null. With no frames of other sites there is no focus move to
          // wait for.
          if (frames.empty()) return taken();
          self->focus_.afterPress(frames, std::move(taken));
        });
      });
}

void PageInput::setCursorPos(const Value& arguments, Respond respond) {
  const MouseEvent event =
      mouse_.moveTo(toPage(parseCursorPosition(arguments), zoom_), keyModifiers_);
  // Must be set before the probe below, which does nothing while the pointer's place is unknown.
  cursorKnown_ = true;
  mouseInTurn(event, std::move(respond));
  probeCursor();
}

void PageInput::setPointerButton(const Value& arguments, Respond respond) {
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - epoch_)
                         .count();
  const ButtonChange change = parseButtonChange(arguments);
  // Noted on arrival, before the event waits for its turn, and even if the mouse state then yields
  // no event to send.
  if (change.isDown && change.button != MouseButton::None)
    view_.userInput->pressed(std::chrono::steady_clock::now());
  const auto event = mouse_.changeButton(change, nowMs, keyModifiers_);
  // The change gave no event for the page, so the UI gets a plain success.
  if (!event) return respond(MethodResult::success());
  mouseInTurn(*event, std::move(respond));
}

void PageInput::setPointerUpdate(const Value& arguments, Respond respond) {
  const PointerUpdate update = toPage(parsePointerUpdate(arguments), zoom_);
  if (update.kind == protocol::kPointerDown) {
    view_.userInput->pressed(std::chrono::steady_clock::now());
  }
  const auto event = touches_.apply(update, keyModifiers_);
  if (!event) return respond(MethodResult::success());
  order_.submit(InputOrder::Way::Touch, true,
                [this, event = *event, respond = std::move(respond)](InputOrder::Taken taken) {
                  links_.sink().touch(event, answerWith(respond, std::move(taken)));
                });
}

void PageInput::setScrollDelta(const Value& arguments, Respond respond) {
  // The event is built here, in the capture, so it has the zoom, modifiers and pointer position of
  // the command's arrival, not those of its turn.
  order_.submit(
      InputOrder::Way::Wheel, true,
      [this, event = mouse_.scroll(toPage(parseScrollDelta(arguments), zoom_), keyModifiers_),
       respond = std::move(respond)](InputOrder::Taken taken) {
        links_.sink().wheel(event, answerWith(respond, std::move(taken)));
      });
  // Scrolling moves other content under a pointer that stays put.
  probeCursor();
}

void PageInput::keyEvent(const Value& arguments, Respond respond) {
  Json params = keyEventToDevTools(arguments);
  // Kept for the mouse, touch and wheel events that follow, which take their modifiers from here.
  keyModifiers_ = modifiersOf(arguments);
  const auto now = std::chrono::steady_clock::now();
  // Anything but a key release counts as a press by the user, including an event without a type.
  if (params.value("type", "") != "keyUp") view_.userInput->pressed(now);
  if (copiesOrCuts(arguments)) view_.userInput->copied(now);
  sendInTurn(InputOrder::Way::Keys, "Input.dispatchKeyEvent", {std::move(params)},
             std::move(respond));
}

void PageInput::imeSetComposition(const Value& arguments, Respond respond) {
  sendInTurn(InputOrder::Way::Keys, "Input.imeSetComposition", {compositionToDevTools(arguments)},
             std::move(respond));
}

void PageInput::imeCommitText(const Value& arguments, Respond respond) {
  sendInTurn(InputOrder::Way::Keys, "Input.insertText", {commitTextToDevTools(arguments)},
             std::move(respond));
}

void PageInput::setZoom(const Value& arguments, Respond respond) {
  // Takes effect outside the input order: events already waiting keep the page coordinates
  // computed with the old factor. The clamped factor, not the requested one, is passed on.
  zoom_ = PageZoom::clamped(finiteNumber(arguments, "setZoom's factor"));
  links_.zoomChanged(zoom_.factor);
  respond(MethodResult::success());
}

// The zoom and the last reported cursor outlive the page: the first belongs to the view, and the
// second is still what the UI shows, so a new page's cursor is emitted only if it differs.
void PageInput::reset() {
  focus_.reset();
  probeInFlight_ = false;
  probeAgain_ = false;
  mouse_ = MouseState{};
  touches_ = TouchTracker{};
  keyModifiers_ = 0;
  cursorKnown_ = false;
  dragging_ = false;
}

// At most one probe is in flight; moves meanwhile only ask for one more, at the latest position.
void PageInput::probeCursor() {
  if (!cursorKnown_ || !view_.lifecycle.hasPage()) return;
  // Five moves during one probe lead to a single further probe, which reads the position when it
  // is sent.
  if (probeInFlight_) {
    probeAgain_ = true;
    return;
  }
  const std::optional<std::string> world = links_.hostWorldId();
  if (!world) return;  // between documents; the next load probes again
  probeInFlight_ = true;
  probeAgain_ = false;
  const CursorPosition at = mouse_.position();
  view_.session->send("Runtime.evaluate",
                      Json{{"expression", cursorProbeExpression(at.x, at.y)},
                           {"uniqueContextId", *world},
                           {"returnByValue", true},
                           {"silent", true}},
                      [weak = view_.weakRef(this)](base::Result<Json> reply) {
                        if (auto self = weak.lock()) self->onCursorProbed(reply);
                      });
}

void PageInput::onCursorProbed(const base::Result<Json>& reply) {
  // Cleared before anything can return, since a failed probe would otherwise block every later one
  // until a reset.
  probeInFlight_ = false;
  if (view_.lifecycle.closed()) return;
  const Json::json_pointer valuePath("/result/value");
  // A failed evaluation or a value that is not text leaves the cursor as it was.
  if (reply && reply->contains(valuePath) && reply->at(valuePath).is_string()) {
    const std::string name(cursorNameForCss(reply->at(valuePath).get<std::string>()));
    // Before the first report the optional is empty and so unequal to any name, which makes the
    // first answer go out.
    if (cursor_ != name) {
      cursor_ = name;
      view_.emit(protocol::event::kCursorChanged, name);
    }
  }
  if (probeAgain_) probeCursor();
}

}  // namespace host
