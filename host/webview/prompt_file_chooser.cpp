// File inputs: the browser's own chooser is intercepted (Page.setInterceptFileChooserDialog) and
// the UI chooses; the chosen files go into the input that asked.

#include "host/webview/page_prompts.h"
#include "protocol/browser_ui_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

// Read in the page, so what the page wrote is what the UI gets (unchecked page text).
constexpr const char* kReadAccept =
    "function() { return typeof this.accept === 'string' ? this.accept : ''; }";

}  // namespace

void PagePrompts::onFileChooserOpened(const Session& from, const Json& params) {
  // The UI shows one chooser at a time; a page asking again meanwhile gets nothing.
  if (fileQuestion_ != 0 || !view_.config.browserUi || !from || !params.contains("backendNodeId")) {
    return;
  }
  const std::int64_t node = params["backendNodeId"].get<std::int64_t>();
  const bool multiple = params.value("mode", "") == "selectMultiple";
  fileQuestion_ = ++lastQuestion_;
  std::weak_ptr<DevToolsSession> session = from;
  from->send(
      "DOM.resolveNode", Json{{"backendNodeId", node}},
      [weak = view_.weakRef(this), session, node, multiple](base::Result<Json> resolved) {
        auto self = weak.lock();
        const Session from = session.lock();
        if (!self || self->view_.lifecycle.closed() || self->fileQuestion_ == 0 || !from) return;
        const std::string objectId =
            resolved ? resolved->value("object", Json::object()).value("objectId", "") : "";
        if (objectId.empty()) return self->askForFiles(from, node, multiple, {});
        from->send(
            "Runtime.callFunctionOn",
            Json{{"functionDeclaration", kReadAccept},
                 {"objectId", objectId},
                 {"returnByValue", true},
                 {"silent", true}},
            [weak, session, node, multiple](base::Result<Json> result) {
              auto self = weak.lock();
              const Session from = session.lock();
              if (!self || self->view_.lifecycle.closed() || self->fileQuestion_ == 0 || !from) {
                return;
              }
              std::string accept;
              const Json::json_pointer valuePath("/result/value");
              if (result && result->contains(valuePath) && result->at(valuePath).is_string()) {
                accept = result->at(valuePath).get<std::string>();
              }
              self->askForFiles(from, node, multiple, splitAcceptList(accept));
            });
        from->send("Runtime.releaseObject", Json{{"objectId", objectId}});
      });
}

void PagePrompts::askForFiles(const Session& from, std::int64_t backendNodeId, bool multiple,
                              std::vector<std::string> accept) {
  messaging::List acceptList(accept.begin(), accept.end());
  view_.config.browserUi->invokeMethod(
      protocol::browser_ui::method::kChooseFiles,
      Value(messaging::Map{{"textureId", view_.textureId},
                           {"multiple", multiple},
                           {"accept", std::move(acceptList)}}),
      [weak = view_.weakRef(this), session = std::weak_ptr<DevToolsSession>(from),
       id = fileQuestion_, backendNodeId, multiple](MethodResult reply) {
        auto self = weak.lock();
        if (!self || self->view_.lifecycle.closed() || self->fileQuestion_ != id) return;
        self->fileQuestion_ = 0;
        std::vector<std::string> files;
        if (reply.kind == MethodResult::Kind::Success) files = existingFiles(reply.value);
        if (!multiple && files.size() > 1) files.resize(1);
        // Cancelled: the input keeps what it had.
        if (files.empty()) return;
        // Fails harmlessly when the page removed the input meanwhile.
        if (const Session from = session.lock()) {
          from->send("DOM.setFileInputFiles",
                     Json{{"files", files}, {"backendNodeId", backendNodeId}});
        }
      });
}

}  // namespace host
