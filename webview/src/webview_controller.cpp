/*
 * Drives one web view over message channels: the shared control channel creates it, and a pair of
 * channels named after its texture id then carries commands, host calls and events. Either
 * initialize, which asks the host for an id, or attach, which is given one, leads to openChannels;
 * until then commands fail through invokeCommand without sending anything. Command methods only
 * pack their arguments into a Value and pass it to invokeCommand. Incoming events and calls reach
 * the controller through a weak pointer to self_, which expires when the controller is destroyed.
 * Listeners learn of the change to initialized through setValue.
 */
#include "webview/src/webview_controller.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "async/unhandled_error.h"
#include "messaging/errors.h"
#include "protocol/accessibility_protocol.h"
#include "protocol/webview_protocol.h"

namespace webview {

using messaging::Value;

namespace {

// One control channel shared by every controller; it carries "initialize" only.
const async::MethodChannel& controlChannel() {
  // Built on the first call, so no channel exists before some controller initializes.
  static const async::MethodChannel channel(protocol::kBaseChannelName);
  return channel;
}

// Checks run from the outside in, because asMap and asInt are called only once the kind is known:
// null, then not a map, then a missing or non-int "textureId". A missing key is reported as
// "none", a wrong one by its kind, so the two can be told apart in the message.
std::int64_t textureIdFromReply(const Value& reply) {
  if (reply.isNull()) throw messaging::NullValueError("The reply to \"initialize\" is null");
  if (!reply.isMap()) {
    throw messaging::TypeError("The reply to \"initialize\" must be a map, got " +
                               std::string(messaging::kindName(reply.kind())));
  }
  const Value* textureId = reply.asMap().find("textureId");
  if (textureId == nullptr || !textureId->isInt()) {
    throw messaging::TypeError(
        "The reply to \"initialize\" needs an int \"textureId\", got " +
        (textureId ? std::string(messaging::kindName(textureId->kind())) : "none"));
  }
  return textureId->asInt();
}

const char* editCommandName(EditCommand command) {
  switch (command) {
    case EditCommand::cut:
      return protocol::edit_command::kCut;
    case EditCommand::copy:
      return protocol::edit_command::kCopy;
    case EditCommand::selectAll:
      return protocol::edit_command::kSelectAll;
  }
  // Reached only by a value outside the enumerators, such as one made by a cast. Copy, unlike cut,
  // leaves the page's content alone.
  return protocol::edit_command::kCopy;
}

const char* dragTypeName(DragEventType type) {
  switch (type) {
    case DragEventType::enter:
      return protocol::drag_type::kEnter;
    case DragEventType::over:
      return protocol::drag_type::kOver;
    case DragEventType::drop:
      return protocol::drag_type::kDrop;
    case DragEventType::leave:
      return protocol::drag_type::kLeave;
  }
  // Same fallback as in editCommandName: a value outside the enumerators is sent as a leave, which
  // drops nothing on the page.
  return protocol::drag_type::kLeave;
}

}  // namespace

// The value starts as not initialized, and openChannels later replaces it. Streams made with
// singleSubscription are meant for one listener, the broadcast ones for several. self_ holds this
// object's address, which stays right because the controller can't be copied.
WebviewController::WebviewController()
    : value_(std::make_shared<const WebviewValue>()),
      urlStream_(async::StreamController<std::string>::singleSubscription()),
      loadingState_(async::StreamController<LoadingState>::broadcast()),
      loadErrorStream_(async::StreamController<WebErrorStatus>::singleSubscription()),
      historyStream_(async::StreamController<HistoryChanged>::singleSubscription()),
      securityStateStream_(async::StreamController<std::string>::singleSubscription()),
      titleStream_(async::StreamController<std::string>::singleSubscription()),
      cursor_(async::StreamController<CursorKind>::broadcast()),
      webMessageStream_(async::StreamController<Value>::singleSubscription()),
      fullScreenStream_(async::StreamController<bool>::broadcast()),
      browserStateStream_(async::StreamController<BrowserState>::broadcast()),
      contextMenuStream_(async::StreamController<ContextMenuRequested>::broadcast()),
      accessibilityStream_(async::StreamController<Value>::broadcast()),
      self_(std::make_shared<WebviewController*>(this)) {}

WebviewController::~WebviewController() { eventSubscription_.cancel(); }

// Compares pointers, not contents, so a fresh copy with the same contents still notifies. The new
// value is stored before any listener runs, so listeners read it through value(). They run in the
// order they were added, since tokens only grow and the map is sorted by token.
void WebviewController::setValue(WebviewValuePtr value) {
  if (value == value_) return;
  value_ = std::move(value);
  // A listener may add or remove listeners; those added now wait for the next change.
  std::vector<int> tokens;
  tokens.reserve(listeners_.size());
  for (const auto& [token, listener] : listeners_) tokens.push_back(token);
  for (int token : tokens) {
    auto found = listeners_.find(token);
    // An earlier listener in this round may have removed this one. With tokens 1, 2 and 3, if
    // listener 1 removes 2, the next call goes to 3.
    if (found == listeners_.end()) continue;
    // Called through a copy, because a listener that removes itself erases the map entry, which
    // would destroy the function while it is running.
    auto listener = found->second;
    listener();
  }
}

int WebviewController::addListener(std::function<void()> listener) {
  // Tokens are never reused, so removing an old token can't take out a later listener.
  const int token = nextListenerToken_++;
  listeners_.emplace(token, std::move(listener));
  return token;
}

void WebviewController::removeListener(int token) { listeners_.erase(token); }

async::Future<void> WebviewController::initialize() {
  _creatingCompleter.emplace();
  // This call settles its own completer even if another call replaces the field meanwhile.
  async::Completer<void> creating = *_creatingCompleter;
  // Only a refusal by the host settles `ready`; any other failure leaves this coroutine and
  // fails initialize alone.
  const std::weak_ptr<WebviewController*> weakSelf = self_;
  try {
    const Value reply = co_await controlChannel().invokeMethod(protocol::method::kInitialize);
    // The controller may have been destroyed during the await, so this must come before any use of
    // a member. weakSelf and creating are locals of the coroutine and stay usable either way.
    if (weakSelf.expired()) {
      throw std::logic_error("The web view controller was destroyed while it was initializing");
    }
    openChannels(textureIdFromReply(reply));
    // Completed after openChannels, so code waiting on ready finds the channels open and the value
    // already marked initialized.
    creating.complete();
  } catch (const messaging::PlatformException&) {
    creating.completeError(std::current_exception());
  }
  // Passes the outcome to the caller of initialize: returns at once after success, and throws the
  // host's refusal again if one was stored above.
  co_await creating.future();
}

async::Future<void> WebviewController::attach(std::int64_t textureId) {
  // Checked before the completer is replaced, so a refused attach leaves ready as it was for the
  // view already held.
  if (_methodChannel) {
    return async::Future<void>::error(
        std::logic_error("The web view controller already has a view"));
  }
  _creatingCompleter.emplace();
  openChannels(textureId);
  _creatingCompleter->complete();
  return _creatingCompleter->future();
}

// The order matters: id, channels, event subscription and call handler are all in place before
// setValue runs the listeners, so a listener can send commands straight away.
void WebviewController::openChannels(std::int64_t textureId) {
  textureId_ = textureId;
  _methodChannel.emplace(protocol::instanceChannelName(textureId_));
  _eventChannel.emplace(protocol::eventChannelName(textureId_));

  // No error handler: the host's error events go to the unhandled-error sink.
  const std::weak_ptr<WebviewController*> weakSelf = self_;
  eventSubscription_ =
      _eventChannel->receiveBroadcastStream().listen([weakSelf](const Value& message) {
        // The lock keeps only the small object holding the pointer alive, not the controller
        // itself.
        auto self = weakSelf.lock();
        if (!self) return;
        try {
          (*self)->decodeEvent(message);
        } catch (...) {
          // A message that can't be decoded is reported here instead of throwing into the stream
          // that delivers it.
          async::reportUnhandledError(std::current_exception());
        }
      });
  _methodChannel->setMethodCallHandler(
      [weakSelf](const messaging::MethodCall& call) -> async::Future<Value> {
        auto self = weakSelf.lock();
        if (!self) {
          // The host gets the same error as for an unknown method, so a call to a controller that
          // is gone still receives an answer.
          return async::Future<Value>::error(
              messaging::MissingHandlerException("Unknown method " + call.method));
        }
        return (*self)->_onMethodCall(call);
      });

  // copyWith makes a new object, so setValue sees a change and notifies even if the value was
  // already initialized.
  setValue(value_->copyWith(true));
}

async::Future<void> WebviewController::ready() const {
  // Throws directly instead of returning a failed future, unlike invokeCommand. After a further
  // initialize, ready follows the newest completer, while futures taken earlier stay with theirs.
  if (!_creatingCompleter) throw messaging::NotInitializedError("_creatingCompleter");
  return _creatingCompleter->future();
}

// The common path for commands on the instance channel. The missing channel is reported through
// the future, so callers handle it in the same way as a failed command. The content of the host's
// reply is dropped.
async::Future<void> WebviewController::invokeCommand(const char* method, Value arguments) {
  if (!_methodChannel) {
    return async::Future<void>::error(messaging::NotInitializedError("_methodChannel"));
  }
  return _methodChannel->invokeMethod(method, std::move(arguments)).ignoreValue();
}

async::Future<void> WebviewController::loadUrl(const std::string& url) {
  return invokeCommand(protocol::method::kLoadUrl, Value(url));
}

async::Future<void> WebviewController::reload() {
  return invokeCommand(protocol::method::kReload, Value());
}

async::Future<void> WebviewController::goBack() {
  return invokeCommand(protocol::method::kGoBack, Value());
}

async::Future<void> WebviewController::print() {
  return invokeCommand(protocol::method::kPrint, Value());
}

async::Future<void> WebviewController::paste(const std::string& text) {
  return invokeCommand(protocol::method::kPaste, Value(messaging::Map{{"text", text}}));
}

async::Future<void> WebviewController::editCommand(EditCommand command) {
  return invokeCommand(protocol::method::kEditCommand, Value(editCommandName(command)));
}

async::Future<void> WebviewController::setZoom(double factor) {
  // Only a zoom that is sent counts: before initialize the page keeps its normal size.
  if (_methodChannel && std::isfinite(factor)) {
    // Recorded before the host answers and not taken back if the command fails. The factor itself
    // is sent as given, so one above kMaxZoom is recorded as kMaxZoom but sent unchanged. NaN and
    // infinity leave the recorded zoom as it was.
    zoomFactor_ = std::clamp(factor, protocol::kMinZoom, protocol::kMaxZoom);
  }
  return invokeCommand(protocol::method::kSetZoom, Value(factor));
}

async::Future<void> WebviewController::restart() {
  return invokeCommand(protocol::method::kRestart, Value());
}

async::Future<void> WebviewController::waitForPage() {
  return invokeCommand(protocol::method::kWaitForPage, Value());
}

async::Future<void> WebviewController::setAccessibilityActive(bool active) {
  return invokeCommand(protocol::method::kSetAccessibilityActive, Value(active));
}

async::Future<void> WebviewController::accessibilityAction(std::int64_t node,
                                                           const std::string& action,
                                                           const std::string& value,
                                                           std::int64_t start, std::int64_t end) {
  // All five keys are sent for every action; one that needs no text or range carries the defaults,
  // an empty value and 0 for start and end.
  return invokeCommand(
      protocol::method::kAccessibilityAction,
      Value(messaging::Map{
          {"id", node}, {"action", action}, {"value", value}, {"start", start}, {"end", end}}));
}

async::Future<void> WebviewController::_setSize(double width, double height, double scaleFactor) {
  return invokeCommand(protocol::method::kSetSize,
                       Value(messaging::List{width, height, scaleFactor}));
}

async::Future<void> WebviewController::_setCursorPos(double x, double y) {
  return invokeCommand(protocol::method::kSetCursorPos, Value(messaging::List{x, y}));
}

async::Future<void> WebviewController::_setPointerUpdate(WebviewPointerEventKind kind,
                                                         std::int64_t pointer, double x, double y,
                                                         double size, double pressure) {
  // A list has no keys, so the position of each item is its meaning. The pointer id goes first and
  // the kind second, the reverse of the parameter order.
  return invokeCommand(protocol::method::kSetPointerUpdate,
                       Value(messaging::List{pointer, position(kind), x, y, size, pressure}));
}

async::Future<void> WebviewController::_setPointerButtonState(PointerButton button, bool isDown) {
  return invokeCommand(protocol::method::kSetPointerButton,
                       Value(messaging::Map{{"button", position(button)}, {"isDown", isDown}}));
}

async::Future<void> WebviewController::_setScrollDelta(double dx, double dy) {
  return invokeCommand(protocol::method::kSetScrollDelta, Value(messaging::List{dx, dy}));
}

async::Future<void> WebviewController::_sendKeyEvent(const KeyEventArgs& event) {
  return invokeCommand(
      protocol::method::kKeyEvent,
      Value(messaging::Map{
          {"type", event.isDown ? protocol::key_type::kKeyDown : protocol::key_type::kKeyUp},
          {"key", event.key},
          {"code", event.code},
          {"text", event.text},
          {"modifiers", event.modifiers},
          {"autoRepeat", event.autoRepeat},
          {"keyCode", event.keyCode},
      }));
}

async::Future<void> WebviewController::_imeSetComposition(const std::string& text,
                                                          std::int64_t selectionStart,
                                                          std::int64_t selectionEnd) {
  return invokeCommand(
      protocol::method::kImeSetComposition,
      Value(messaging::Map{
          {"text", text}, {"selectionStart", selectionStart}, {"selectionEnd", selectionEnd}}));
}

async::Future<void> WebviewController::_imeCommitText(const std::string& text) {
  return invokeCommand(protocol::method::kImeCommitText, Value(messaging::Map{{"text", text}}));
}

async::Future<void> WebviewController::_dragEvent(DragEventType type, double x, double y,
                                                  const std::vector<std::string>& files,
                                                  int modifiers) {
  // With no files the list is empty, but the "files" key is still sent.
  messaging::List paths;
  paths.reserve(files.size());
  for (const std::string& file : files) paths.emplace_back(file);
  return invokeCommand(protocol::method::kDragEvent,
                       Value(messaging::Map{{"type", dragTypeName(type)},
                                            {"x", x},
                                            {"y", y},
                                            {"files", std::move(paths)},
                                            {"modifiers", modifiers}}));
}

// Accepts one method, the permission request. Failures are returned as failed futures, not thrown,
// and the name is checked first, so an unknown method is reported as such whatever its arguments
// are.
async::Future<Value> WebviewController::_onMethodCall(const messaging::MethodCall& call) {
  if (call.method != protocol::method::kPermissionRequested) {
    return async::Future<Value>::error(
        messaging::MissingHandlerException("Unknown method " + call.method));
  }
  if (!call.arguments.isMap()) {
    return async::Future<Value>::error(
        messaging::TypeError("The argument of \"permissionRequested\" must be a map, got " +
                             std::string(messaging::kindName(call.arguments.kind()))));
  }
  return _onPermissionRequested(call.arguments);
}

// No decision: the host applies its own default.
async::Future<Value> WebviewController::_onPermissionRequested(const Value& /*arguments*/) {
  // A null Value in a successful future, so the host gets an answer and not an error.
  return async::Future<Value>::value(Value());
}

}  // namespace webview
