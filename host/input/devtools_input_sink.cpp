/*
 * Turns pointer events into DevTools parameters and sends them over one shared session. For mouse,
 * wheel and touch alike, a toDevToolsParams overload builds the JSON, then dispatch sends it and
 * turns the reply into the status the caller's callback gets. Wheel input shares the mouse method
 * and is told apart by its type field. Nothing is queued or put in order here.
 */
#include "host/input/devtools_input_sink.h"

namespace host {

namespace {

// None breaks out to the final return, so a value outside the enum also yields "none" and the
// function cannot run off its end.
const char* buttonName(MouseButton button) {
  switch (button) {
    case MouseButton::Left:
      return "left";
    case MouseButton::Right:
      return "right";
    case MouseButton::Middle:
      return "middle";
    case MouseButton::None:
      break;
  }
  return "none";
}

const char* mouseTypeName(MouseEvent::Type type) {
  switch (type) {
    case MouseEvent::Type::Pressed:
      return "mousePressed";
    case MouseEvent::Type::Released:
      return "mouseReleased";
    case MouseEvent::Type::Moved:
      break;
  }
  return "mouseMoved";
}

const char* touchTypeName(TouchEvent::Type type) {
  switch (type) {
    case TouchEvent::Type::Start:
      return "touchStart";
    case TouchEvent::Type::Move:
      return "touchMove";
    case TouchEvent::Type::End:
      return "touchEnd";
    case TouchEvent::Type::Cancel:
      break;
  }
  return "touchCancel";
}

}  // namespace

Json toDevToolsParams(const MouseEvent& event) {
  Json params{{"type", mouseTypeName(event.type)},
              {"x", event.x},
              {"y", event.y},
              {"button", buttonName(event.button)},
              {"buttons", event.buttons},
              {"modifiers", event.modifiers}};
  // A move leaves the key out altogether, whatever clickCount holds.
  if (event.type != MouseEvent::Type::Moved) params["clickCount"] = event.clickCount;
  return params;
}

Json toDevToolsParams(const WheelEvent& event) {
  return Json{{"type", "mouseWheel"},        {"x", event.x},           {"y", event.y},
              {"deltaX", event.deltaX},      {"deltaY", event.deltaY}, {"button", "none"},
              {"modifiers", event.modifiers}};
}

Json toDevToolsParams(const TouchEvent& event) {
  // An explicit array, since a default Json is null: an event without points must go out with []
  // here.
  Json points = Json::array();
  for (const TouchPoint& point : event.points) {
    // One radius serves both axes, so radius 4 is sent as radiusX 4 and radiusY 4.
    points.push_back(Json{{"id", point.id},
                          {"x", point.x},
                          {"y", point.y},
                          {"radiusX", point.radius},
                          {"radiusY", point.radius},
                          {"force", point.force}});
  }
  return Json{{"type", touchTypeName(event.type)},
              {"touchPoints", std::move(points)},
              {"modifiers", event.modifiers}};
}

DevToolsInputSink::DevToolsInputSink(std::shared_ptr<DevToolsSession> session)
    : session_(std::move(session)) {}

void DevToolsInputSink::mouse(const MouseEvent& event, InputDone done) {
  dispatch("Input.dispatchMouseEvent", toDevToolsParams(event), std::move(done));
}

void DevToolsInputSink::wheel(const WheelEvent& event, InputDone done) {
  dispatch("Input.dispatchMouseEvent", toDevToolsParams(event), std::move(done));
}

void DevToolsInputSink::touch(const TouchEvent& event, InputDone done) {
  dispatch("Input.dispatchTouchEvent", toDevToolsParams(event), std::move(done));
}

void DevToolsInputSink::dispatch(const char* method, Json params, InputDone done) {
  // The handler captures the callback but not this, so a reply may arrive after the sink is
  // destroyed.
  session_->send(method, std::move(params), [done = std::move(done)](base::Result<Json> reply) {
    // Calling an empty std::function throws, so a caller that wants no answer can pass one and the
    // outcome is dropped.
    if (!done) return;
    done(reply ? base::Status::success() : base::Status(reply.error()));
  });
}

}  // namespace host
