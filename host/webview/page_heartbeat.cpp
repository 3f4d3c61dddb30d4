#include "host/webview/page_heartbeat.h"

namespace host {

PageHeartbeat::PageHeartbeat(ViewContext& view, Links links)
    : view_(view), links_(std::move(links)) {}

void PageHeartbeat::beat(std::chrono::milliseconds deadline) {
  if (out_ || !view_.session) return;
  out_ = true;
  // Evaluated on the renderer's main thread, behind whatever keeps it busy.
  view_.session->send(
      "Runtime.evaluate", Json{{"expression", "0"}, {"returnByValue", true}, {"silent", true}},
      [weak = view_.weakRef(this), generation = generation_](base::Result<Json> reply) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->out_ = false;
        if (reply || reply.error().code == base::ErrorCode::kRefused) {
          self->links_.answered();
        } else if (reply.error().code == base::ErrorCode::kTimeout) {
          self->links_.silent();
        }
        // Closed: the page or the browser went away, which recovery sees to.
      },
      deadline);
}

void PageHeartbeat::reset() {
  out_ = false;
  ++generation_;
}

}  // namespace host
