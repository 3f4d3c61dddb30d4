#pragma once

// The client of one web view in the web view host: creates it, sends it navigation commands,
// the surface size and every input event, answers its calls and turns its events into streams.
// Everything here runs on the UI thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "async/channels.h"
#include "async/future.h"
#include "async/stream.h"
#include "messaging/value.h"
#include "webview/src/cursor.h"
#include "webview/src/enums.h"
#include "webview/src/webview_value.h"

namespace webview {

class Webview;

// One key press or release for the page (our own addition: the host's "keyEvent").
struct KeyEventArgs {
  bool isDown = true;
  std::string key;    // DOM key value, e.g. "a", "Enter", "Tab", "ArrowLeft"
  std::string code;   // DOM code, e.g. "KeyA", "Enter"
  std::string text;   // characters the key types; empty for keys that type nothing
  int modifiers = 0;  // protocol::kModifier* bits
  bool autoRepeat = false;
  int keyCode = 0;  // Windows virtual-key code
};

class WebviewController {
 public:
  WebviewController();  // sends nothing
  // Ends the event subscription, so that the channel lets go of the controller's streams.
  ~WebviewController();
  WebviewController(const WebviewController&) = delete;
  WebviewController& operator=(const WebviewController&) = delete;

  // --- listenable value holder ---
  const WebviewValuePtr& value() const { return value_; }
  // Stores the value and, when it is not the same object, calls every listener synchronously.
  void setValue(WebviewValuePtr value);
  int addListener(std::function<void()> listener);
  void removeListener(int token);

  // Creates the web view in the host. See the .cpp for the exact steps.
  async::Future<void> initialize();
  // Takes on a view the host made itself (a window a page opened): opens its instance and event
  // channels as initialize does once answered, sends nothing, and completes ready at once. Fails
  // when the controller already has a view.
  async::Future<void> attach(std::int64_t textureId);
  // Completes when initialize or attach has succeeded. Throws
  // NotInitializedError("_creatingCompleter") when read before either was called.
  async::Future<void> ready() const;
  std::int64_t textureId() const { return textureId_; }

  async::Future<void> loadUrl(const std::string& url);
  async::Future<void> reload();
  async::Future<void> goBack();

  // Browser functions around the page.
  // Prints the page; the printout reaches the UI through the browser UI channel.
  async::Future<void> print();
  // Inserts `text` where the page's focus is, as a paste from the clipboard would.
  async::Future<void> paste(const std::string& text);
  async::Future<void> editCommand(EditCommand command);
  // Page zoom as a factor of the normal size; zoomFactor() follows it at once, clamped to the
  // range the host accepts.
  async::Future<void> setZoom(double factor);
  double zoomFactor() const { return zoomFactor_; }
  // Starts the browser again after it failed (BrowserState::failed).
  async::Future<void> restart();
  // Gives a page that is not responding (BrowserState::unresponsive) another period; reload()
  // replaces it instead.
  async::Future<void> waitForPage();

  // The page's accessibility tree (protocol/accessibility_protocol.h): the host follows it
  // only between setAccessibilityActive(true) and (false); its changes come on
  // accessibilityStream as the host sends them (maps), to be applied in order.
  async::Future<void> setAccessibilityActive(bool active);
  // One action of assistive technology on a node (protocol::accessibility_action); `value` for
  // setValue, `start` and `end` for setSelection.
  async::Future<void> accessibilityAction(std::int64_t node, const std::string& action,
                                          const std::string& value = {}, std::int64_t start = 0,
                                          std::int64_t end = 0);
  async::Stream<messaging::Value> accessibilityStream() const {
    return accessibilityStream_.stream();
  }

  // What the last history event said about going back; unknown before the first one.
  std::optional<bool> canGoBack() const { return canGoBack_; }

  // Streams of the host's events.
  async::Stream<std::string> urlStream() const { return urlStream_.stream(); }
  async::Stream<LoadingState> loadingState() const { return loadingState_.stream(); }
  async::Stream<WebErrorStatus> loadErrorStream() const { return loadErrorStream_.stream(); }
  async::Stream<HistoryChanged> historyStream() const { return historyStream_.stream(); }
  async::Stream<std::string> securityStateStream() const { return securityStateStream_.stream(); }
  async::Stream<std::string> titleStream() const { return titleStream_.stream(); }
  async::Stream<messaging::Value> webMessageStream() const { return webMessageStream_.stream(); }
  async::Stream<bool> fullScreenStream() const { return fullScreenStream_.stream(); }
  // Broadcast: the surface shows failures, and the embedder may listen too.
  async::Stream<BrowserState> browserStateStream() const { return browserStateStream_.stream(); }
  // Broadcast: the surface opens the app's page menu, and the embedder may listen too.
  async::Stream<ContextMenuRequested> contextMenuStream() const {
    return contextMenuStream_.stream();
  }
  // The cursor stream is the surface's; public for embedders that draw their own surface.
  async::Stream<CursorKind> cursorStream() const { return _cursor(); }

 private:
  friend class Webview;
  friend class WebviewControllerTestAccess;

  // --- used by the surface and its input forwarding ---
  async::Stream<CursorKind> _cursor() const { return cursor_.stream(); }
  async::Future<void> _setSize(double width, double height, double scaleFactor);
  async::Future<void> _setCursorPos(double x, double y);
  async::Future<void> _setPointerUpdate(WebviewPointerEventKind kind, std::int64_t pointer,
                                        double x, double y, double size, double pressure);
  async::Future<void> _setPointerButtonState(PointerButton button, bool isDown);
  async::Future<void> _setScrollDelta(double dx, double dy);
  // Keyboard, beyond pointer input.
  async::Future<void> _sendKeyEvent(const KeyEventArgs& event);
  async::Future<void> _imeSetComposition(const std::string& text, std::int64_t selectionStart,
                                         std::int64_t selectionEnd);
  async::Future<void> _imeCommitText(const std::string& text);
  // Files dragged from the desktop; x and y in logical pixels of the surface.
  async::Future<void> _dragEvent(DragEventType type, double x, double y,
                                 const std::vector<std::string>& files, int modifiers);

  // Sends one command on the instance channel; fails with NotInitializedError("_methodChannel")
  // before initialize has created it (nothing is sent then).
  async::Future<void> invokeCommand(const char* method, messaging::Value arguments);
  // The handler of the host's calls on the instance channel.
  async::Future<messaging::Value> _onMethodCall(const messaging::MethodCall& call);
  async::Future<messaging::Value> _onPermissionRequested(const messaging::Value& arguments);
  void decodeEvent(const messaging::Value& message);  // the event decoder, event_decoder.cpp
  // Opens the view's channels, subscribes to its events and marks the value initialized.
  void openChannels(std::int64_t textureId);

  WebviewValuePtr value_;
  std::map<int, std::function<void()>> listeners_;
  int nextListenerToken_ = 1;

  std::optional<async::Completer<void>> _creatingCompleter;
  std::int64_t textureId_ = 0;
  std::optional<async::MethodChannel> _methodChannel;
  std::optional<async::EventChannel> _eventChannel;

  async::StreamController<std::string> urlStream_;
  async::StreamController<LoadingState> loadingState_;
  async::StreamController<WebErrorStatus> loadErrorStream_;
  async::StreamController<HistoryChanged> historyStream_;
  async::StreamController<std::string> securityStateStream_;
  async::StreamController<std::string> titleStream_;
  async::StreamController<CursorKind> cursor_;
  async::StreamController<messaging::Value> webMessageStream_;
  async::StreamController<bool> fullScreenStream_;
  async::StreamController<BrowserState> browserStateStream_;
  async::StreamController<ContextMenuRequested> contextMenuStream_;
  async::StreamController<messaging::Value> accessibilityStream_;

  double zoomFactor_ = 1.0;
  std::optional<bool> canGoBack_;

  // The app never ends it; only the destructor does, for embedders that drop a controller.
  async::StreamSubscription eventSubscription_;
  // Callbacks that the channels hold reach the controller only through this, so that a
  // controller that is gone is not called (the channels may outlive it).
  std::shared_ptr<WebviewController*> self_;
};

}  // namespace webview
