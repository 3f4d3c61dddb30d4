// The UI's commands on the instance channel.

#include <unordered_map>

#include "host/webview/channel_arguments.h"
#include "host/webview/devtools_calls.h"
#include "host/webview/key_input.h"
#include "host/webview/url_policy.h"
#include "host/webview/webview_instance.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

void WebviewInstance::handleCall(messaging::MethodCall call, Respond respond) {
  using Command = void (*)(WebviewInstance&, const Value&, Respond);
  namespace m = protocol::method;
  static const std::unordered_map<std::string, Command> kCommands{
      {m::kLoadUrl, [](WebviewInstance& w, const Value& a, Respond r) { w.loadUrl(a, r); }},
      {m::kReload, [](WebviewInstance& w, const Value&, Respond r) { w.reload(r); }},
      {m::kGoBack, [](WebviewInstance& w, const Value&, Respond r) { w.goBack(r); }},
      {m::kSetSize, [](WebviewInstance& w, const Value& a, Respond r) { w.setSize(a, r); }},
      {m::kSetCursorPos,
       [](WebviewInstance& w, const Value& a, Respond r) { w.setCursorPos(a, r); }},
      {m::kSetPointerButton,
       [](WebviewInstance& w, const Value& a, Respond r) { w.setPointerButton(a, r); }},
      {m::kSetPointerUpdate,
       [](WebviewInstance& w, const Value& a, Respond r) { w.setPointerUpdate(a, r); }},
      {m::kSetScrollDelta,
       [](WebviewInstance& w, const Value& a, Respond r) { w.setScrollDelta(a, r); }},
      {m::kKeyEvent, [](WebviewInstance& w, const Value& a, Respond r) { w.keyEvent(a, r); }},
      {m::kImeSetComposition,
       [](WebviewInstance& w, const Value& a, Respond r) { w.imeSetComposition(a, r); }},
      {m::kImeCommitText,
       [](WebviewInstance& w, const Value& a, Respond r) { w.imeCommitText(a, r); }},
      {m::kDragEvent, [](WebviewInstance& w, const Value& a, Respond r) { w.dragEvent(a, r); }},
      {m::kRestart, [](WebviewInstance& w, const Value&, Respond r) { w.restart(r); }},
      {m::kPrint, [](WebviewInstance& w, const Value&, Respond r) { w.print(r); }},
      {m::kPaste, [](WebviewInstance& w, const Value& a, Respond r) { w.paste(a, r); }},
      {m::kEditCommand, [](WebviewInstance& w, const Value& a, Respond r) { w.editCommand(a, r); }},
      {m::kSetZoom, [](WebviewInstance& w, const Value& a, Respond r) { w.setZoom(a, r); }},
  };
  const auto command = kCommands.find(call.method);
  if (command == kCommands.end()) {
    respond(MethodResult::notImplemented());
    return;
  }
  try {
    if (!admitCall(call, respond)) return;
    command->second(*this, call.arguments, respond);
  } catch (const ArgumentError& error) {
    respond(MethodResult::error(protocol::error_code::kBadArguments,
                                call.method + ": " + error.what()));
  }
}

void WebviewInstance::loadUrl(const Value& arguments, Respond respond) {
  const auto* url = arguments.getIf<std::string>();
  if (url == nullptr) throw ArgumentError("loadUrl takes the URL as text");
  if (std::string why = whyUrlIsRefused(*url); !why.empty()) {
    respond(MethodResult::error(protocol::error_code::kInvalidUrl, why));
    return;
  }
  // A navigation that fails still answers success: the failure is the page's state, reported
  // with onLoadError like one the page started itself.
  session_->send("Page.navigate", Json{{"url", *url}},
                 [weak = weak_from_this(), respond](const Json* result, const CdpError* error) {
                   if (error != nullptr) return respond(resultForDevToolsError(*error));
                   const std::string errorText = result->value("errorText", "");
                   auto self = weak.lock();
                   if (self && !errorText.empty()) {
                     self->reportLoadError(result->value("loaderId", ""), errorText);
                   }
                   respond(MethodResult::success());
                 });
}

void WebviewInstance::openInPlace(const std::string& url) {
  if (closed_ || browserGone_ || !whyUrlIsRefused(url).empty()) return;
  session_->send("Page.navigate", Json{{"url", url}});
}

void WebviewInstance::reload(Respond respond) {
  session_->send("Page.reload", Json::object(), replyWhenDone(std::move(respond)));
}

void WebviewInstance::goBack(Respond respond) {
  session_->send("Page.getNavigationHistory", Json::object(),
                 [session = session_, respond](const Json* history, const CdpError* error) {
                   if (error != nullptr) return respond(resultForDevToolsError(*error));
                   const int current = history->value("currentIndex", 0);
                   const Json& entries = history->value("entries", Json::array());
                   if (current <= 0 || current > static_cast<int>(entries.size()) - 1) {
                     return respond(MethodResult::success());
                   }
                   session->send("Page.navigateToHistoryEntry",
                                 Json{{"entryId", entries[current - 1].value("id", 0)}},
                                 replyWhenDone(respond));
                 });
}

void WebviewInstance::setSize(const Value& arguments, Respond respond) {
  const SurfaceSize size = parseSurfaceSize(arguments);
  surface_ = size;  // for a page that replaces this one after a crash
  frames_->setSurface(size.width, size.height, size.scale);
  respond(MethodResult::success());
}

void WebviewInstance::keyEvent(const Value& arguments, Respond respond) {
  Json params = keyEventToDevTools(arguments);
  keyModifiers_ = modifiersOf(arguments);
  session_->send("Input.dispatchKeyEvent", std::move(params), replyWhenDone(std::move(respond)));
}

void WebviewInstance::imeSetComposition(const Value& arguments, Respond respond) {
  session_->send("Input.imeSetComposition", compositionToDevTools(arguments),
                 replyWhenDone(std::move(respond)));
}

void WebviewInstance::imeCommitText(const Value& arguments, Respond respond) {
  session_->send("Input.insertText", commitTextToDevTools(arguments),
                 replyWhenDone(std::move(respond)));
}

}  // namespace host
