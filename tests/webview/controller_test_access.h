/*
 * Forwards calls from tests to controller members with the arguments unchanged, and hands back
 * whatever stream or future the controller returns. It adds no checks and keeps no state besides a
 * reference, so results and failures are the controller's own.
 */
#pragma once

// Reaches the controller's members that only the surface and its input forwarding may use.

#include "webview/src/webview_controller.h"

namespace webview {

class WebviewControllerTestAccess {
 public:
  // The controller is not owned and must outlive this object; the fixture ensures that by
  // declaring the controller first, since members are destroyed in reverse order.
  explicit WebviewControllerTestAccess(WebviewController& controller) : c_(controller) {}

  async::Stream<CursorKind> cursor() const { return c_._cursor(); }
  async::Future<void> setSize(double width, double height, double scaleFactor) {
    return c_._setSize(width, height, scaleFactor);
  }
  async::Future<void> setCursorPos(double x, double y) { return c_._setCursorPos(x, y); }
  async::Future<void> setPointerUpdate(WebviewPointerEventKind kind, std::int64_t pointer, double x,
                                       double y, double size, double pressure) {
    return c_._setPointerUpdate(kind, pointer, x, y, size, pressure);
  }
  async::Future<void> setPointerButtonState(PointerButton button, bool isDown) {
    return c_._setPointerButtonState(button, isDown);
  }
  async::Future<void> setScrollDelta(double dx, double dy) { return c_._setScrollDelta(dx, dy); }
  async::Future<void> sendKeyEvent(const KeyEventArgs& event) { return c_._sendKeyEvent(event); }
  async::Future<void> imeSetComposition(const std::string& text, std::int64_t start,
                                        std::int64_t end) {
    return c_._imeSetComposition(text, start, end);
  }
  async::Future<void> imeCommitText(const std::string& text) { return c_._imeCommitText(text); }
  async::Future<void> dragEvent(DragEventType type, double x, double y,
                                const std::vector<std::string>& files, int modifiers) {
    return c_._dragEvent(type, x, y, files, modifiers);
  }
  // Feeds a message straight to the decoder, so the stream tests can produce events without a host
  // or a completed initialize.
  void decodeEvent(const messaging::Value& message) { c_.decodeEvent(message); }
  // Calls the handler directly, without a message passing through the messenger.
  async::Future<messaging::Value> onMethodCall(const messaging::MethodCall& call) {
    return c_._onMethodCall(call);
  }

 private:
  WebviewController& c_;
};

}  // namespace webview
