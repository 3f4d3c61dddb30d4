#pragma once

// Sends a web view's events to the UI side as {"type": name, "value": v}. Events that happen
// before the UI listens (the page may load before the UI has subscribed) are kept, up to a
// bound, and sent when it does.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "messaging/event_channel.h"

namespace host {

class EventEmitter {
 public:
  static constexpr std::size_t kMaxHeldEvents = 256;

  void emit(const std::string& type, messaging::Value value);
  void listen(std::shared_ptr<messaging::EventSink> sink);
  void cancel();

 private:
  std::shared_ptr<messaging::EventSink> sink_;
  bool everListened_ = false;
  std::deque<messaging::Value> held_;
};

}  // namespace host
