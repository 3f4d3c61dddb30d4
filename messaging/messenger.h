#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/task_runner.h"
#include "messaging/codec.h"

namespace messaging {

// Each side of a connection runs its handlers and replies on one of these.
using TaskRunner = base::TaskRunner;

// One side of a channel connection. Messages go to the handler registered under the same channel
// name on the other side; handlers run on that side's task runner, replies on the sender's.
class BinaryMessenger {
 public:
  // nullopt: nothing on the other side handles the channel.
  using BinaryReply = std::function<void(std::optional<Bytes> reply)>;
  // The handler answers through `reply`, at most once, from any thread.
  using BinaryHandler = std::function<void(Bytes message, BinaryReply reply)>;

  virtual ~BinaryMessenger() = default;
  // Never calls onReply inside this call. Safe from any thread; messages keep their order.
  virtual void send(const std::string& channel, Bytes message, BinaryReply onReply = {}) = 0;
  // An empty handler removes the channel's handler.
  virtual void setMessageHandler(const std::string& channel, BinaryHandler handler) = 0;
};

// Two connected sides in one process: the UI side and the host side, each with its own runner.
class InProcessMessenger {
 public:
  InProcessMessenger(std::shared_ptr<TaskRunner> uiRunner, std::shared_ptr<TaskRunner> hostRunner);
  ~InProcessMessenger();
  InProcessMessenger(const InProcessMessenger&) = delete;
  InProcessMessenger& operator=(const InProcessMessenger&) = delete;

  BinaryMessenger& ui();
  BinaryMessenger& host();

 private:
  class Side;
  std::shared_ptr<Side> ui_;
  std::shared_ptr<Side> host_;
};

// The UI side that the web view layer talks through; installed by the process entry or a test.
BinaryMessenger& uiMessenger();  // throws std::logic_error when none is installed
void setUiMessenger(BinaryMessenger* messenger);

}  // namespace messaging
