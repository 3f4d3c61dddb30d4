#pragma once

// Streams on the UI thread's event loop.
// - Delivery is always later, from the event loop, in the order events were added.
// - Broadcast: any number of listeners; an event added while nobody listens is dropped.
// - Single subscription: at most one listener, ever. Events added before it subscribes are
//   held (at most `maxHeld`, the oldest dropped first) and delivered to it in order.
// - An error event reaching a listener without an error handler goes to the unhandled error
//   sink; so does an exception thrown by a listener. The subscription stays active.

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "async/event_loop.h"
#include "async/unhandled_error.h"

namespace async {

inline constexpr std::size_t kDefaultMaxHeldEvents = 256;

namespace detail {

struct SubscriptionCore {
  bool active = true;
  std::function<void()> detach;  // removes the listener from its stream
};

template <class T>
struct StreamListener {
  std::shared_ptr<SubscriptionCore> core;
  std::function<void(const T&)> onData;
  std::function<void(std::exception_ptr)> onError;
};

template <class T>
using StreamEvent = std::variant<T, std::exception_ptr>;

template <class T>
class StreamState : public std::enable_shared_from_this<StreamState<T>> {
 public:
  StreamState(bool broadcast, std::size_t maxHeld) : broadcast_(broadcast), maxHeld_(maxHeld) {}

  bool isBroadcast() const { return broadcast_; }
  bool hasListener() const { return !listeners_.empty(); }
  std::size_t heldCount() const { return held_.size(); }

  void add(StreamEvent<T> event) {
    if (listeners_.empty()) {
      if (!broadcast_ && !everListened_) {
        held_.push_back(std::move(event));
        if (held_.size() > maxHeld_) held_.pop_front();
      }
      return;
    }
    for (const auto& listener : listeners_) deliver(listener, event);
  }

  std::shared_ptr<SubscriptionCore> listen(std::function<void(const T&)> onData,
                                           std::function<void(std::exception_ptr)> onError) {
    if (!broadcast_ && everListened_) {
      throw std::logic_error("Stream has already been listened to.");
    }
    const bool first = listeners_.empty();
    everListened_ = true;
    auto listener = std::make_shared<StreamListener<T>>();
    listener->core = std::make_shared<SubscriptionCore>();
    listener->onData = std::move(onData);
    listener->onError = std::move(onError);
    std::weak_ptr<StreamState> weakSelf = this->shared_from_this();
    std::weak_ptr<StreamListener<T>> weakListener = listener;
    listener->core->detach = [weakSelf, weakListener] {
      auto self = weakSelf.lock();
      auto target = weakListener.lock();
      if (self && target) self->remove(target);
    };
    listeners_.push_back(listener);
    for (auto& event : held_) deliver(listener, std::move(event));
    held_.clear();
    if (first && onFirstListen) onFirstListen();
    return listener->core;
  }

  // Broadcast hooks: the first listener arrived, the last one left.
  std::function<void()> onFirstListen;
  std::function<void()> onLastCancel;

 private:
  void remove(const std::shared_ptr<StreamListener<T>>& listener) {
    std::erase(listeners_, listener);
    if (listeners_.empty() && onLastCancel) onLastCancel();
  }

  static void deliver(const std::shared_ptr<StreamListener<T>>& listener, StreamEvent<T> event) {
    post([listener, event = std::move(event)] {
      if (!listener->core->active) return;
      try {
        if (auto* data = std::get_if<T>(&event)) {
          if (listener->onData) listener->onData(*data);
        } else if (listener->onError) {
          listener->onError(std::get<std::exception_ptr>(event));
        } else {
          reportUnhandledError(std::get<std::exception_ptr>(event));
        }
      } catch (...) {
        reportUnhandledError(std::current_exception());
      }
    });
  }

  bool broadcast_;
  std::size_t maxHeld_;
  bool everListened_ = false;
  std::vector<std::shared_ptr<StreamListener<T>>> listeners_;
  std::deque<StreamEvent<T>> held_;
};

}  // namespace detail

// A listener's handle. Cancelling stops delivery at once, including events already queued.
// Dropping the handle does not cancel.
class StreamSubscription {
 public:
  StreamSubscription() = default;
  explicit StreamSubscription(std::shared_ptr<detail::SubscriptionCore> core)
      : core_(std::move(core)) {}

  bool isActive() const { return core_ && core_->active; }
  void cancel() {
    if (!isActive()) return;
    core_->active = false;
    if (core_->detach) std::exchange(core_->detach, nullptr)();
  }

 private:
  std::shared_ptr<detail::SubscriptionCore> core_;
};

// A view of a stream source; copies view the same source.
template <class T>
class Stream {
 public:
  explicit Stream(std::shared_ptr<detail::StreamState<T>> state) : state_(std::move(state)) {}

  bool isBroadcast() const { return state_->isBroadcast(); }

  // Throws std::logic_error for a second listener of a single-subscription stream.
  StreamSubscription listen(std::function<void(const T&)> onData,
                            std::function<void(std::exception_ptr)> onError = {}) const {
    return StreamSubscription(state_->listen(std::move(onData), std::move(onError)));
  }

 private:
  std::shared_ptr<detail::StreamState<T>> state_;
};

template <class T>
class StreamController;

// Refers to a stream source without keeping it alive (for callbacks the source itself holds).
template <class T>
class WeakStreamController {
 public:
  std::optional<StreamController<T>> lock() const {
    if (auto state = state_.lock()) return StreamController<T>(std::move(state));
    return std::nullopt;
  }

 private:
  friend class StreamController<T>;
  explicit WeakStreamController(std::weak_ptr<detail::StreamState<T>> state)
      : state_(std::move(state)) {}
  std::weak_ptr<detail::StreamState<T>> state_;
};

template <class T>
class StreamController {
 public:
  static StreamController broadcast() { return StreamController(true, 0); }
  static StreamController singleSubscription(std::size_t maxHeld = kDefaultMaxHeldEvents) {
    return StreamController(false, maxHeld);
  }

  Stream<T> stream() const { return Stream<T>(state_); }
  void add(T event) {
    state_->add(detail::StreamEvent<T>(std::in_place_index<0>, std::move(event)));
  }
  void addError(std::exception_ptr error) {
    state_->add(detail::StreamEvent<T>(std::in_place_index<1>, std::move(error)));
  }
  template <class E>
  requires(!std::is_same_v<std::decay_t<E>, std::exception_ptr>) void addError(E exception) {
    addError(std::make_exception_ptr(std::move(exception)));
  }

  WeakStreamController<T> weak() const { return WeakStreamController<T>(state_); }
  bool hasListener() const { return state_->hasListener(); }
  std::size_t heldCount() const { return state_->heldCount(); }

  // Broadcast only: called when the first listener arrives and when the last one leaves.
  void setListenHooks(std::function<void()> onFirstListen, std::function<void()> onLastCancel) {
    state_->onFirstListen = std::move(onFirstListen);
    state_->onLastCancel = std::move(onLastCancel);
  }

 private:
  friend class WeakStreamController<T>;
  StreamController(bool broadcast, std::size_t maxHeld)
      : state_(std::make_shared<detail::StreamState<T>>(broadcast, maxHeld)) {}
  explicit StreamController(std::shared_ptr<detail::StreamState<T>> state)
      : state_(std::move(state)) {}
  std::shared_ptr<detail::StreamState<T>> state_;
};

}  // namespace async
