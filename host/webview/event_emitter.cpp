/*
 * Queues events until the first sink arrives, then passes them straight through; after a cancel,
 * or a listen with a null sink, new ones are dropped until the next listen.
 */
#include "host/webview/event_emitter.h"

namespace host {

void EventEmitter::emit(const std::string& type, messaging::Value value) {
  messaging::Value event(messaging::Map{{"type", type}, {"value", std::move(value)}});
  if (sink_) {
    sink_->success(std::move(event));
    return;
  }
  // After the UI cancelled, nobody wants the events any more.
  if (everListened_) return;
  // The oldest event gives way: a 257th pushes out the first.
  if (held_.size() == kMaxHeldEvents) held_.pop_front();
  held_.push_back(std::move(event));
}

void EventEmitter::listen(std::shared_ptr<messaging::EventSink> sink) {
  sink_ = std::move(sink);
  everListened_ = true;
  if (!sink_) return;
  while (!held_.empty()) {
    sink_->success(std::move(held_.front()));
    held_.pop_front();
  }
}

void EventEmitter::cancel() { sink_.reset(); }

}  // namespace host
