// The UI's commands on the instance channel: admitted by the lifecycle, then carried out by the
// part they concern. Navigation is the view's own.

#include <unordered_map>

#include "host/webview/channel_arguments.h"
#include "host/webview/devtools_calls.h"
#include "host/webview/url_policy.h"
#include "host/webview/webview_instance.h"
#include "protocol/accessibility_protocol.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

// Looks the method up by name, asks the lifecycle to admit it, then runs the command. Commands
// that wait for DevTools return at once and answer from a callback, so respond is copied into
// them.
void WebviewInstance::handleCall(messaging::MethodCall call, Respond respond) {
  using W = WebviewInstance;
  using Command = void (*)(W&, const Value&, Respond);
  namespace m = protocol::method;
  // Built on the first call and shared by all instances: the lambdas capture nothing, so they
  // convert to plain function pointers and get the view as an argument.
  static const std::unordered_map<std::string, Command> kCommands{
      {m::kLoadUrl, [](W& w, const Value& a, Respond r) { w.loadUrl(a, r); }},
      {m::kReload, [](W& w, const Value&, Respond r) { w.reload(r); }},
      {m::kGoBack, [](W& w, const Value&, Respond r) { w.goBack(r); }},
      {m::kSetSize,
       [](W& w, const Value& a, Respond r) {
         // Needs a surface with frames, since ViewSurface::setSize uses them directly. If it
         // throws, the success below is skipped and the catch answers instead.
         w.surface_.setSize(a);
         r(MethodResult::success());
       }},
      {m::kSetCursorPos, [](W& w, const Value& a, Respond r) { w.input_.setCursorPos(a, r); }},
      {m::kSetPointerButton,
       [](W& w, const Value& a, Respond r) { w.input_.setPointerButton(a, r); }},
      {m::kSetPointerUpdate,
       [](W& w, const Value& a, Respond r) { w.input_.setPointerUpdate(a, r); }},
      {m::kSetScrollDelta, [](W& w, const Value& a, Respond r) { w.input_.setScrollDelta(a, r); }},
      {m::kKeyEvent, [](W& w, const Value& a, Respond r) { w.input_.keyEvent(a, r); }},
      {m::kImeSetComposition,
       [](W& w, const Value& a, Respond r) { w.input_.imeSetComposition(a, r); }},
      {m::kImeCommitText, [](W& w, const Value& a, Respond r) { w.input_.imeCommitText(a, r); }},
      {m::kDragEvent, [](W& w, const Value& a, Respond r) { w.input_.dragEvent(a, r); }},
      {m::kSetZoom, [](W& w, const Value& a, Respond r) { w.input_.setZoom(a, r); }},
      {m::kRestart, [](W& w, const Value&, Respond r) { w.restart(r); }},
      {m::kWaitForPage, [](W& w, const Value&, Respond r) { w.waitForPage(r); }},
      {m::kPrint, [](W& w, const Value&, Respond r) { w.desktop_.print(r); }},
      {m::kPaste, [](W& w, const Value& a, Respond r) { w.desktop_.paste(a, r); }},
      {m::kEditCommand, [](W& w, const Value& a, Respond r) { w.desktop_.editCommand(a, r); }},
      {m::kSetAccessibilityActive,
       [](W& w, const Value& a, Respond r) { w.accessibility_.setActive(a, r); }},
      {m::kAccessibilityAction,
       [](W& w, const Value& a, Respond r) { w.accessibility_.action(a, r); }},
  };
  // An unknown method is answered here, before the lifecycle hears of it.
  const auto command = kCommands.find(call.method);
  if (command == kCommands.end()) {
    respond(MethodResult::notImplemented());
    return;
  }
  try {
    // Admit gets respond as well, because nothing further is answered here once it returns false.
    if (!lifecycle_.admit(call, respond, !view_.connection->isClosed())) return;
    command->second(*this, call.arguments, respond);
  } catch (const ArgumentError& error) {
    // Reached only by what is thrown before the command returns; DevTools callbacks run later,
    // outside this try.
    respond(MethodResult::error(protocol::error_code::kBadArguments,
                                call.method + ": " + error.what()));
  }
}

// A URL that is not text ends in the catch of handleCall, a refused one is answered here, and
// neither reaches the guard or the browser.
void WebviewInstance::loadUrl(const Value& arguments, Respond respond) {
  const auto* url = arguments.getIf<std::string>();
  if (url == nullptr) throw ArgumentError("loadUrl takes the URL as text");
  if (std::string why = whyUrlIsRefused(*url); !why.empty()) {
    respond(MethodResult::error(protocol::error_code::kInvalidUrl, why));
    return;
  }
  // Told before the command is sent, so the guard knows the URL before the browser can act on it.
  guard_.onLoadRequested(*url);
  // A navigation that fails still answers success: the failure is the page's state, reported
  // with onLoadError like one the page started itself.
  view_.session->send("Page.navigate", Json{{"url", *url}},
                      [weak = weak_from_this(), respond](base::Result<Json> navigated) {
                        // The command itself failed, so this is an error answer and not a load
                        // error.
                        if (!navigated) return respond(resultForDevToolsError(navigated.error()));
                        // Absent when the navigation succeeds, hence the empty default.
                        const std::string errorText = navigated->value("errorText", "");
                        // The view may be gone by now: the report is then skipped, but the call is
                        // still answered.
                        auto self = weak.lock();
                        if (self && !errorText.empty()) {
                          self->events_.reportLoadError(navigated->value("loaderId", ""),
                                                        errorText);
                        }
                        respond(MethodResult::success());
                      });
}

void WebviewInstance::reload(Respond respond) {
  // A stuck renderer would never get to it: a new page takes the old one's place.
  if (lifecycle_.unresponsive()) {
    // Answered before the replacement starts, so success does not say that the new page is up.
    respond(MethodResult::success());
    return reloadUnresponsive();
  }
  view_.session->send("Page.reload", Json::object(), replyWhenDone(std::move(respond)));
}

// Takes two round trips: the history first, then a navigation to the entry before the current one.
void WebviewInstance::goBack(Respond respond) {
  // The callback holds its own copy of the session, so the second command goes to the session that
  // gave the history, whatever becomes of the view.
  view_.session->send("Page.getNavigationHistory", Json::object(),
                      [session = view_.session, respond](base::Result<Json> history) {
                        if (!history) return respond(resultForDevToolsError(history.error()));
                        const int current = history->value("currentIndex", 0);
                        // The reference keeps the temporary that value() returns alive until the
                        // callback ends.
                        const Json& entries = history->value("entries", Json::array());
                        // With 3 entries and current 2 it goes on to entries[1]; current 0, or 3,
                        // which is out of range, answers success and stays put. The cast keeps the
                        // comparison signed when the list is empty.
                        if (current <= 0 || current > static_cast<int>(entries.size()) - 1) {
                          return respond(MethodResult::success());
                        }
                        // Entries are addressed by id, not by index; the UI is answered by this
                        // second reply.
                        session->send("Page.navigateToHistoryEntry",
                                      Json{{"entryId", entries[current - 1].value("id", 0)}},
                                      replyWhenDone(respond));
                      });
}

}  // namespace host
