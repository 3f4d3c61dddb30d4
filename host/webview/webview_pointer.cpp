// Pointer commands and the cursor shape under the pointer.

#include "host/webview/channel_arguments.h"
#include "host/webview/cursor_names.h"
#include "host/webview/devtools_calls.h"
#include "host/webview/webview_instance.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

// Ties the UI's reply to the delivery of the input event: the call is answered when the status
// comes back, with success or with the DevTools error translated.
InputDone answerWith(messaging::MethodChannel::ResultCallback respond) {
  return [respond = std::move(respond)](base::Status delivered) {
    respond(delivered ? MethodResult::success() : resultForDevToolsError(delivered.error()));
  };
}

}  // namespace

void WebviewInstance::setCursorPos(const Value& arguments, Respond respond) {
  // The UI's position is converted with the current zoom before mouse_ takes it, so the position
  // that probeCursor later reads is in page coordinates.
  const MouseEvent event =
      mouse_.moveTo(toPage(parseCursorPosition(arguments), zoom_), keyModifiers_);
  // Until the first move there is no position to ask about, and probeCursor returns early.
  cursorKnown_ = true;
  input_->mouse(event, answerWith(std::move(respond)));
  probeCursor();
}

void WebviewInstance::setPointerButton(const Value& arguments, Respond respond) {
  // Time since epoch_ on the steady clock, which a change of the system time cannot make jump.
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - epoch_)
                         .count();
  const auto event = mouse_.changeButton(parseButtonChange(arguments), nowMs, keyModifiers_);
  // Nothing needs sending, yet the call must still be answered or the UI would wait for it.
  if (!event) return respond(MethodResult::success());
  input_->mouse(*event, answerWith(std::move(respond)));
}

void WebviewInstance::setPointerUpdate(const Value& arguments, Respond respond) {
  const auto event = touches_.apply(toPage(parsePointerUpdate(arguments), zoom_), keyModifiers_);
  if (!event) return respond(MethodResult::success());
  input_->touch(*event, answerWith(std::move(respond)));
}

void WebviewInstance::setScrollDelta(const Value& arguments, Respond respond) {
  input_->wheel(mouse_.scroll(toPage(parseScrollDelta(arguments), zoom_), keyModifiers_),
                answerWith(std::move(respond)));
  // Scrolling moves other content under a pointer that stays put.
  probeCursor();
}

void WebviewInstance::setZoom(const Value& arguments, Respond respond) {
  // Stored first, since the pointer commands convert with zoom_. The frames get the clamped
  // factor, not the requested one, so both sides agree.
  zoom_ = PageZoom::clamped(finiteNumber(arguments, "setZoom's factor"));
  frames_->setZoom(zoom_.factor);
  respond(MethodResult::success());
}

// Headless Chromium reports no cursor, so the host asks the page. At most one probe is in flight;
// moves meanwhile only ask for one more, at the latest position.
void WebviewInstance::probeCursor() {
  if (!cursorKnown_ || closed_ || browserGone_) return;
  if (probeInFlight_) {
    probeAgain_ = true;
    return;
  }
  const ExecutionContext* world = nullptr;
  // Looks for the host's world in the main frame; if several match, the last one visited is used.
  for (const auto& [id, context] : contexts_) {
    if (context.worldName == kHostWorldName && isMainFrame(context.frameId)) world = &context;
  }
  if (world == nullptr) return;  // between documents; the next load probes again
  probeInFlight_ = true;
  probeAgain_ = false;
  const CursorPosition at = mouse_.position();
  // The unique id names one context for good, while a numeric id could mean a different context
  // after a navigation.
  session_->send("Runtime.evaluate",
                 Json{{"expression", cursorProbeExpression(at.x, at.y)},
                      {"uniqueContextId", world->uniqueId},
                      {"returnByValue", true},
                      {"silent", true}},
                 [weak = weak_from_this()](const Json* result, const CdpError*) {
                   if (auto self = weak.lock()) self->onCursorProbed(result);
                 });
}

void WebviewInstance::onCursorProbed(const Json* result) {
  // Cleared whatever the outcome; a failed probe would otherwise block all later ones.
  probeInFlight_ = false;
  if (closed_) return;
  const Json::json_pointer valuePath("/result/value");
  // A failed call, or a reply without a string value, leaves the last cursor in place. The path is
  // tested first because at() throws when it is missing.
  if (result != nullptr && result->contains(valuePath) && result->at(valuePath).is_string()) {
    const std::string name(cursorNameForCss(result->at(valuePath).get<std::string>()));
    if (cursor_ != name) {
      cursor_ = name;
      emit(protocol::event::kCursorChanged, name);
    }
  }
  // Ten moves during one probe lead to a single further probe, which reads the position afresh.
  if (probeAgain_) probeCursor();
}

}  // namespace host
