/*
 * Declares the sink that delivers mouse, wheel and touch events through a DevTools session, and
 * the conversions to JSON behind it, which are free functions and need no session.
 */
#pragma once

#include <memory>

#include "host/devtools/connection.h"
#include "host/input/input_sink.h"

namespace host {

// Input.dispatchMouseEvent / Input.dispatchTouchEvent parameters.
nlohmann::json toDevToolsParams(const MouseEvent& event);
nlohmann::json toDevToolsParams(const WheelEvent& event);
nlohmann::json toDevToolsParams(const TouchEvent& event);

// Pointer input dispatched into the page with Input.dispatchMouseEvent / dispatchTouchEvent.
class DevToolsInputSink : public InputSink {
 public:
  explicit DevToolsInputSink(std::shared_ptr<DevToolsSession> session);
  void mouse(const MouseEvent& event, InputDone done) override;
  void wheel(const WheelEvent& event, InputDone done) override;
  void touch(const TouchEvent& event, InputDone done) override;

 private:
  void dispatch(const char* method, Json params, InputDone done);
  // Shared ownership keeps the session object alive at least as long as the sink.
  std::shared_ptr<DevToolsSession> session_;
};

}  // namespace host
