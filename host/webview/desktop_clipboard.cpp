// The clipboard: what the page copies goes to the system clipboard through the UI, and the
// UI's paste and editing commands act on the page's focus. The headless browser's own clipboard
// is private to it. A page's text reaches the desktop only right after the user's own copy or
// cut (user_input.h): whatever the page script reports, the page cannot fill the desktop's
// clipboard on its own.

#include "host/webview/channel_arguments.h"
#include "host/webview/desktop_bridge.h"
#include "host/webview/devtools_calls.h"
#include "protocol/browser_ui_protocol.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

// The longest prefix within `bytes` that does not split a UTF-8 sequence.
std::string utf8Prefix(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

void DesktopBridge::onClipboardText(const std::string& text) {
  if (text.empty() || !view_.config.browserUi) return;
  if (!view_.userInput->takeCopy(UserInput::Clock::now())) return;
  view_.config.browserUi->invokeMethod(
      protocol::browser_ui::method::kClipboardWrite,
      Value(messaging::Map{{"textureId", view_.textureId},
                           {"text", utf8Prefix(text, kMaxClipboardText)}}));
}

// The page sees a "paste" event first; unless it handles the paste itself, the text goes in
// where its focus is, as typed text would (input events and all).
void DesktopBridge::paste(const Value& arguments, Respond respond) {
  std::string text = textField(mapOf(arguments, "paste"), "text");
  links_.inTurn([weak = view_.weakRef(this), text = std::move(text),
                 respond = std::move(respond)](InputOrder::Taken taken) {
    if (auto self = weak.lock()) self->pasteNow(text, respond, std::move(taken));
  });
}

void DesktopBridge::pasteNow(const std::string& text, Respond respond, InputOrder::Taken taken) {
  const ExecutionContext* world = links_.hostWorld();
  if (world == nullptr || !view_.session) {
    taken();
    return respond(
        MethodResult::error(protocol::error_code::kBrowserError, "the page is between documents"));
  }
  view_.session->send("Runtime.evaluate",
                      Json{{"expression", pasteExpression(text)},
                           {"uniqueContextId", world->uniqueId},
                           {"returnByValue", true},
                           {"silent", true}},
                      [weak = view_.weakRef(this), text, respond, taken](base::Result<Json> reply) {
                        if (!reply) {
                          taken();
                          return respond(resultForDevToolsError(reply.error()));
                        }
                        auto self = weak.lock();
                        const Json::json_pointer value("/result/value");
                        const bool proceed = reply->contains(value) && reply->at(value) == true;
                        if (!self || self->view_.lifecycle.closed() || !self->view_.session ||
                            !proceed || text.empty()) {
                          taken();
                          return respond(MethodResult::success());
                        }
                        self->view_.session->send("Input.insertText", Json{{"text", text}},
                                                  [taken, done = replyWhenDone(respond)](
                                                      const base::Result<Json>& inserted) {
                                                    taken();
                                                    done(inserted);
                                                  });
                      });
}

void DesktopBridge::editCommand(const Value& arguments, Respond respond) {
  namespace edit = protocol::edit_command;
  const auto* command = arguments.getIf<std::string>();
  if (command == nullptr ||
      (*command != edit::kCut && *command != edit::kCopy && *command != edit::kSelectAll)) {
    throw ArgumentError("editCommand takes \"cut\", \"copy\" or \"selectAll\"");
  }
  links_.inTurn([weak = view_.weakRef(this), command = *command,
                 respond = std::move(respond)](InputOrder::Taken taken) {
    if (auto self = weak.lock()) self->editNow(command, respond, std::move(taken));
  });
}

void DesktopBridge::editNow(const std::string& command, Respond respond, InputOrder::Taken taken) {
  const ExecutionContext* world = links_.hostWorld();
  if (world == nullptr || !view_.session) {
    taken();
    return respond(
        MethodResult::error(protocol::error_code::kBrowserError, "the page is between documents"));
  }
  // As from the browser's menu: copy and cut need the user's gesture, and the page sees the
  // same copy and cut events as for the keyboard.
  if (command != protocol::edit_command::kSelectAll) {
    view_.userInput->copied(UserInput::Clock::now());
  }
  view_.session->send("Runtime.evaluate",
                      Json{{"expression", editCommandExpression(command)},
                           {"uniqueContextId", world->uniqueId},
                           {"userGesture", true},
                           {"returnByValue", true},
                           {"silent", true}},
                      [taken = std::move(taken),
                       done = replyWhenDone(std::move(respond))](const base::Result<Json>& reply) {
                        taken();
                        done(reply);
                      });
}

}  // namespace host
