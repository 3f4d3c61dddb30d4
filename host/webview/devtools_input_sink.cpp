/*
 * Sends mouse, wheel and touch events to the browser as DevTools commands. Each is converted by
 * toDevToolsParams and passed to dispatch, which reports the reply through the caller's InputDone.
 */
#include "host/webview/devtools_input_sink.h"

#include "host/webview/pointer_input.h"

namespace host {

DevToolsInputSink::DevToolsInputSink(std::shared_ptr<DevToolsSession> session)
    : session_(std::move(session)) {}

void DevToolsInputSink::mouse(const MouseEvent& event, InputDone done) {
  dispatch("Input.dispatchMouseEvent", toDevToolsParams(event), std::move(done));
}

// DevTools has no separate wheel command; a wheel turn is a kind of mouse event.
void DevToolsInputSink::wheel(const WheelEvent& event, InputDone done) {
  dispatch("Input.dispatchMouseEvent", toDevToolsParams(event), std::move(done));
}

void DevToolsInputSink::touch(const TouchEvent& event, InputDone done) {
  dispatch("Input.dispatchTouchEvent", toDevToolsParams(event), std::move(done));
}

void DevToolsInputSink::dispatch(const char* method, Json params, InputDone done) {
  session_->send(method, std::move(params),
                 [done = std::move(done)](const Json*, const CdpError* error) {
                   // Callers may pass an empty `done` when the outcome does not matter.
                   if (!done) return;
                   if (error == nullptr) {
                     done(std::nullopt);
                   } else {
                     // The flag separates a closed connection from a command that failed.
                     done(InputError{error->code == kConnectionClosed, error->message});
                   }
                 });
}

}  // namespace host
