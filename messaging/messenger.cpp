/*
 * Connects two sides in one process by posting tasks to each other's runners. A message is queued
 * on the receiving side's runner, where the handler for its channel is looked up and run; the
 * reply is queued back on the sender's runner. Each side guards its handler table with its own
 * mutex and calls handlers outside it. A separate process-wide pointer gives access to the
 * installed UI side.
 */
#include "messaging/messenger.h"

#include <atomic>
#include <stdexcept>

namespace messaging {

class InProcessMessenger::Side : public BinaryMessenger,
                                 public std::enable_shared_from_this<InProcessMessenger::Side> {
 public:
  explicit Side(std::shared_ptr<TaskRunner> runner) : runner_(std::move(runner)) {}
  // Handlers may own things (a stream source, a listener) whose teardown calls back into this
  // side, so they are released outside the lock and before the members go.
  ~Side() override {
    decltype(handlers_) doomed;
    {
      std::lock_guard lock(mutex_);
      doomed.swap(handlers_);
    }
  }

  void connect(const std::shared_ptr<Side>& peer) { peer_ = peer; }

  void send(const std::string& channel, Bytes message, BinaryReply onReply) override {
    // The lock fails once the destructor has begun, which happens when a handler released there
    // sends a last message.
    auto self = weak_from_this().lock();
    if (!self) return;  // this side is being torn down
    auto peer = peer_.lock();
    if (!peer) {
      // Posted rather than called directly, because send must not run onReply before it returns.
      if (onReply) runner_->post([onReply = std::move(onReply)] { onReply(std::nullopt); });
      return;
    }
    // The task owns both sides, so they outlive a queued message even if the InProcessMessenger is
    // destroyed first.
    peer->runner_->post([peer, self, channel, message = std::move(message),
                         onReply = std::move(onReply)]() mutable {
      peer->deliver(channel, std::move(message), self, std::move(onReply));
    });
  }

  void setMessageHandler(const std::string& channel, BinaryHandler handler) override {
    // Declared before the lock guard and so destroyed after it: locals go in reverse order.
    std::shared_ptr<BinaryHandler> replaced;  // released after the lock, see ~Side
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(channel);
    if (it != handlers_.end()) replaced = std::move(it->second);
    if (handler) {
      handlers_[channel] = std::make_shared<BinaryHandler>(std::move(handler));
    } else if (it != handlers_.end()) {
      handlers_.erase(it);
    }
  }

 private:
  // Runs on this side's runner.
  void deliver(const std::string& channel, Bytes message, const std::shared_ptr<Side>& sender,
               BinaryReply onReply) {
    // Sharing ownership lets the handler run without the lock. It may then replace or remove
    // itself, and stays alive until its call ends.
    std::shared_ptr<BinaryHandler> handler;
    {
      std::lock_guard lock(mutex_);
      auto it = handlers_.find(channel);
      if (it != handlers_.end()) handler = it->second;
    }
    if (!handler) {
      if (onReply) sender->runner_->post([onReply = std::move(onReply)] { onReply(std::nullopt); });
      return;
    }
    // Shared by all copies of the reply function. The first call exchanges false for true and goes
    // on; later calls see true and return, so onReply runs at most once.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    BinaryReply reply = [sender, answered,
                         onReply = std::move(onReply)](std::optional<Bytes> bytes) {
      if (answered->exchange(true) || !onReply) return;
      sender->runner_->post(
          [onReply, bytes = std::move(bytes)]() mutable { onReply(std::move(bytes)); });
    };
    (*handler)(std::move(message), std::move(reply));
  }

  std::shared_ptr<TaskRunner> runner_;
  // Weak, since two sides owning each other would never be freed.
  std::weak_ptr<Side> peer_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<BinaryHandler>> handlers_;
};

InProcessMessenger::InProcessMessenger(std::shared_ptr<TaskRunner> uiRunner,
                                       std::shared_ptr<TaskRunner> hostRunner)
    : ui_(std::make_shared<Side>(std::move(uiRunner))),
      host_(std::make_shared<Side>(std::move(hostRunner))) {
  // Both sides must exist first. The peer pointer has no lock, so it is set before either side can
  // be used.
  ui_->connect(host_);
  host_->connect(ui_);
}

InProcessMessenger::~InProcessMessenger() = default;

BinaryMessenger& InProcessMessenger::ui() { return *ui_; }
BinaryMessenger& InProcessMessenger::host() { return *host_; }

namespace {
// Does not own the messenger: whoever installs it keeps it alive while it is in use. Storing null
// uninstalls it.
std::atomic<BinaryMessenger*> installedUiMessenger{nullptr};
}

BinaryMessenger& uiMessenger() {
  BinaryMessenger* messenger = installedUiMessenger.load();
  if (!messenger) throw std::logic_error("No UI messenger is installed");
  return *messenger;
}

void setUiMessenger(BinaryMessenger* messenger) { installedUiMessenger.store(messenger); }

}  // namespace messaging
