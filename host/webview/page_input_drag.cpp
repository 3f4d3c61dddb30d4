// Files dragged from the desktop over the view, dispatched into the page as a browser's own
// drag would be: the page sees dragenter, dragover, drop (or dragleave) with the files.

#include "host/webview/browser_ui_replies.h"
#include "host/webview/channel_arguments.h"
#include "host/webview/devtools_calls.h"
#include "host/webview/page_input.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

constexpr int kDragOperationCopy = 1;

}  // namespace

void PageInput::dragEvent(const Value& arguments, Respond respond) {
  namespace drag_type = protocol::drag_type;
  const DragCommand drag = parseDragEvent(arguments);
  std::vector<std::string> files;
  for (const std::string& path : drag.files) {
    if (isExistingFile(path)) files.push_back(path);
  }
  const CursorPosition at = toPage(CursorPosition{drag.x, drag.y}, zoom_);
  auto params = [&](const char* type) {
    return Json{{"type", type},
                {"x", at.x},
                {"y", at.y},
                {"modifiers", drag.modifiers},
                {"data", Json{{"items", Json::array()},
                              {"files", files},
                              {"dragOperationsMask", kDragOperationCopy}}}};
  };
  std::vector<Json> calls;
  if (drag.type == drag_type::kLeave || (drag.type == drag_type::kDrop && files.empty())) {
    // The browser's dragCancel ends the drag without a dragleave for the page; moving it off the
    // viewport first gives the page its dragleave.
    if (dragging_) {
      Json away = params("dragOver");
      away["x"] = -1;
      away["y"] = -1;
      calls.push_back(std::move(away));
    }
    dragging_ = false;
    calls.push_back(params("dragCancel"));
  } else {
    // The page expects a drag to begin with dragenter, whatever the UI saw.
    if (!dragging_) {
      dragging_ = true;
      if (drag.type != drag_type::kEnter) calls.push_back(params("dragEnter"));
    }
    const char* type = drag.type == drag_type::kEnter  ? "dragEnter"
                       : drag.type == drag_type::kOver ? "dragOver"
                                                       : "drop";
    if (drag.type == drag_type::kDrop) dragging_ = false;
    calls.push_back(params(type));
  }
  sendInTurn(InputOrder::Way::Drag, "Input.dispatchDragEvent", std::move(calls),
             std::move(respond));
}

}  // namespace host
