// The decoder of the host's event messages: {"type": text, "value": ...} -> one of the
// controller's streams.

#include "webview/src/event_decoder.h"

#include <string>

#include "messaging/errors.h"
#include "protocol/accessibility_protocol.h"
#include "protocol/webview_protocol.h"
#include "webview/src/webview_controller.h"

namespace webview {

using messaging::Value;

void throwPositionOutOfRange(std::int64_t position, std::int64_t count) {
  throw messaging::RangeError("Invalid value: Not in inclusive range 0.." +
                              std::to_string(count - 1) + ": " + std::to_string(position));
}

namespace {

// The event's value, which must be of exactly `kind`; a missing value fails like null.
const Value& requireKind(const Value* value, Value::Kind kind, const std::string& type) {
  if (value == nullptr || value->kind() != kind) {
    throw messaging::TypeError(
        "The value of \"" + type + "\" must be " + std::string(messaging::kindName(kind)) +
        ", got " +
        (value ? std::string(messaging::kindName(value->kind())) : std::string("no value")));
  }
  return *value;
}

bool requireBoolEntry(const messaging::Map& map, const char* key, const std::string& type) {
  return requireKind(map.find(key), Value::Kind::Bool, type + "." + key).asBool();
}

// Every failure of a web message, including a value of the wrong kind, is the stream's error
// event: web pages send these, and a listener may want to see what went wrong.
void addWebMessage(const Value* value, const std::string& type,
                   async::StreamController<Value>& stream) {
  try {
    const std::string& text = requireKind(value, Value::Kind::String, type).asString();
    stream.add(decodeJson(text));
  } catch (...) {
    stream.addError(std::current_exception());
  }
}

// The browser state a name stands for; any other name is outside the enumeration.
BrowserState browserStateNamed(const std::string& name, const std::string& type) {
  namespace state = protocol::browser_state;
  if (name == state::kRunning) return BrowserState::running;
  if (name == state::kRecovering) return BrowserState::recovering;
  if (name == state::kFailed) return BrowserState::failed;
  if (name == state::kUnresponsive) return BrowserState::unresponsive;
  throw messaging::RangeError("Invalid value of \"" + type + "\": not one of " + state::kRunning +
                              ", " + state::kRecovering + ", " + state::kFailed + ", " +
                              state::kUnresponsive + ": \"" + name + "\"");
}

// GCC 12 sees the empty HistoryChanged alternative of the stream's event variant as leaving the
// exception_ptr alternative uninitialized when the event is moved; it is not read then.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void addHistoryChanged(async::StreamController<HistoryChanged>& stream) {
  stream.add(HistoryChanged{});
}
void addContextMenuRequested(async::StreamController<ContextMenuRequested>& stream) {
  stream.add(ContextMenuRequested{});
}
#pragma GCC diagnostic pop

}  // namespace

void WebviewController::decodeEvent(const Value& message) {
  namespace event = protocol::event;
  if (!message.isMap()) {
    throw messaging::TypeError("An event message must be a map, got " +
                               std::string(messaging::kindName(message.kind())));
  }
  const messaging::Map& fields = message.asMap();
  const Value* typeEntry = fields.find("type");
  if (typeEntry == nullptr || !typeEntry->isString()) return;
  const std::string& type = typeEntry->asString();
  const Value* value = fields.find("value");

  if (type == event::kUrlChanged) {
    urlStream_.add(requireKind(value, Value::Kind::String, type).asString());
  } else if (type == event::kOnLoadError) {
    loadErrorStream_.add(memberAtPosition<WebErrorStatus>(
        requireKind(value, Value::Kind::Int, type).asInt(), kWebErrorStatusCount));
  } else if (type == event::kLoadingStateChanged) {
    loadingState_.add(memberAtPosition<LoadingState>(
        requireKind(value, Value::Kind::Int, type).asInt(), kLoadingStateCount));
  } else if (type == event::kHistoryChanged) {
    const messaging::Map& flags = requireKind(value, Value::Kind::Map, type).asMap();
    // Checked, in this order; HistoryChanged carries nothing, the controller keeps canGoBack.
    const bool canGoBack = requireBoolEntry(flags, "canGoBack", type);
    requireBoolEntry(flags, "canGoForward", type);
    canGoBack_ = canGoBack;
    addHistoryChanged(historyStream_);
  } else if (type == event::kSecurityStateChanged) {
    securityStateStream_.add(requireKind(value, Value::Kind::String, type).asString());
  } else if (type == event::kTitleChanged) {
    titleStream_.add(requireKind(value, Value::Kind::String, type).asString());
  } else if (type == event::kCursorChanged) {
    cursor_.add(getCursorByName(requireKind(value, Value::Kind::String, type).asString()));
  } else if (type == event::kWebMessageReceived) {
    addWebMessage(value, type, webMessageStream_);
  } else if (type == event::kContainsFullScreenElementChanged) {
    fullScreenStream_.add(requireKind(value, Value::Kind::Bool, type).asBool());
  } else if (type == event::kBrowserStateChanged) {
    browserStateStream_.add(
        browserStateNamed(requireKind(value, Value::Kind::String, type).asString(), type));
  } else if (type == event::kContextMenuRequested) {
    addContextMenuRequested(contextMenuStream_);
  } else if (type == event::kAccessibilityChanged) {
    accessibilityStream_.add(requireKind(value, Value::Kind::Map, type));
  }
}

}  // namespace webview
