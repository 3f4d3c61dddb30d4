// Script dialogs (alert, confirm, prompt, leave-page questions), answered by the UI.
//
// A dialog blocks the page, and every command that would run script in it, until it is
// answered, so every dialog gets an answer: the UI's, or cancel when the UI fails, answers
// nonsense or the view goes away.

#include "host/webview/page_prompts.h"
#include "protocol/browser_ui_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {
namespace browser_ui = protocol::browser_ui;
}  // namespace

PagePrompts::PagePrompts(ViewContext& view, std::function<std::string()> currentOrigin)
    : view_(view), currentOrigin_(std::move(currentOrigin)) {}

void PagePrompts::onDialogOpening(const Session& from, const Json& params) {
  const std::string type = params.value("type", "");
  // The user answers one dialog at a time: another frame's, asking meanwhile, is cancelled.
  if (dialog_ && dialog_->session.lock() != from) {
    if (from) from->send("Page.handleJavaScriptDialog", Json{{"accept", false}});
    return;
  }
  // Keyed by the main frame's origin: frames of ever new origins cannot start the count afresh.
  std::string origin = currentOrigin_();
  const auto decision = dialogLoops_.opening(origin, DialogLoopGuard::Clock::now());
  dialog_ = WaitingDialog{++lastQuestion_, type, std::move(origin), from};
  if (decision.suppressed || !view_.config.browserUi) {
    answerDialog(decision.suppressed ? suppressedDialog(type) : cancelledDialog(type));
    return;
  }
  messaging::Map arguments{{"textureId", view_.textureId},
                           {"type", type},
                           {"message", params.value("message", "")},
                           {"url", params.value("url", "")},
                           {"offerSuppression", decision.offerSuppression}};
  if (type == browser_ui::dialog_type::kPrompt) {
    arguments.set("defaultPrompt", params.value("defaultPrompt", ""));
  }
  view_.config.browserUi->invokeMethod(
      browser_ui::method::kScriptDialog, Value(std::move(arguments)),
      [weak = view_.weakRef(this), id = dialog_->id, type](MethodResult reply) {
        auto self = weak.lock();
        // Closed, or the page dismissed it meanwhile (it navigated away): too late.
        if (!self || self->view_.lifecycle.closed() || !self->dialog_ || self->dialog_->id != id) {
          return;
        }
        const DialogAnswer answer = dialogAnswerFrom(reply, type);
        if (answer.suppress) self->dialogLoops_.suppress(self->dialog_->origin);
        self->answerDialog(answer);
      });
}

void PagePrompts::answerDialog(const DialogAnswer& answer) {
  if (!dialog_) return;
  dialogLoops_.closed(dialog_->origin, DialogLoopGuard::Clock::now());
  const Session session = dialog_->session.lock();
  dialog_.reset();
  // Gone with its page or frame: so is the dialog.
  if (view_.lifecycle.needsPage() || !session) return;
  Json params{{"accept", answer.accept}};
  if (answer.accept) params["promptText"] = answer.promptText;
  session->send("Page.handleJavaScriptDialog", std::move(params));
}

void PagePrompts::onDialogClosed() {
  if (!dialog_) return;
  dialogLoops_.closed(dialog_->origin, DialogLoopGuard::Clock::now());
  dialog_.reset();
}

void PagePrompts::end() {
  if (dialog_) answerDialog(cancelledDialog(dialog_->type));
  // The browser fails the waiting requests with their page.
  authQueue_.clear();
  authQuestion_ = 0;
  fileQuestion_ = 0;
}

}  // namespace host
