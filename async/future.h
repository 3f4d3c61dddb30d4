#pragma once

// Futures and completers on the UI thread's event loop, awaitable from C++20 coroutines.
//
// - Callbacks, continuations and resumed coroutines always run later, from the event loop,
//   never inside the call that completed the future or attached the callback.
// - Any number of parties may await or listen to one future.
// - A future that fails and that nobody ever listened to reports its error to the unhandled
//   error sink when the last reference to it goes away.
// - A function returning Future<T> may be a coroutine: it runs synchronously up to its first
//   co_await; its result or uncaught exception completes the returned future.
// Futures and completers belong to the UI thread; complete them there (post() from elsewhere).

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "async/event_loop.h"
#include "async/unhandled_error.h"

namespace async {

template <class T>
class Future;
template <class T>
class Completer;

namespace detail {

template <class T>
struct StoredType {
  using type = T;
};
template <>
struct StoredType<void> {
  using type = std::monostate;
};
template <class T>
using Stored = typename StoredType<T>::type;

template <class T>
class FutureState : public std::enable_shared_from_this<FutureState<T>> {
 public:
  FutureState() = default;
  FutureState(const FutureState&) = delete;
  FutureState& operator=(const FutureState&) = delete;
  ~FutureState() {
    if (error_ && !observed_) reportUnhandledError(error_);
  }

  bool isCompleted() const { return completed_; }
  bool hasError() const { return error_ != nullptr; }
  std::exception_ptr error() const { return error_; }
  const Stored<T>& value() const { return *value_; }
  Stored<T>& value() { return *value_; }

  void complete(Stored<T> value) {
    markCompleted();
    value_.emplace(std::move(value));
    flush();
  }
  void fail(std::exception_ptr error) {
    if (!error) throw std::invalid_argument("A future cannot fail with a null error");
    markCompleted();
    error_ = std::move(error);
    flush();
  }

  // The callback runs later on the event loop once the future has completed. Registering a
  // callback counts as handling a failure: the callback decides what to do with it.
  void whenComplete(std::function<void()> callback) {
    observed_ = true;
    if (completed_) {
      post([self = this->shared_from_this(), callback = std::move(callback)] { callback(); });
    } else {
      callbacks_.push_back(std::move(callback));
    }
  }

 private:
  void markCompleted() {
    if (completed_) throw std::logic_error("Future already completed");
    completed_ = true;
  }
  void flush() {
    auto callbacks = std::move(callbacks_);
    callbacks_.clear();
    for (auto& callback : callbacks) {
      post([self = this->shared_from_this(), callback = std::move(callback)] { callback(); });
    }
  }

  bool completed_ = false;
  bool observed_ = false;
  std::optional<Stored<T>> value_;
  std::exception_ptr error_;
  std::vector<std::function<void()>> callbacks_;
};

template <class T>
struct IsFuture : std::false_type {};
template <class T>
struct IsFuture<Future<T>> : std::true_type {
  using value_type = T;
};

template <class T>
struct Promise;

}  // namespace detail

template <class T>
class Future {
 public:
  using value_type = T;
  using promise_type = detail::Promise<T>;

  Future() = default;  // an invalid future; only assignable
  explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

  static Future value(detail::Stored<T> value = {}) {
    auto state = std::make_shared<detail::FutureState<T>>();
    state->complete(std::move(value));
    return Future(std::move(state));
  }
  static Future error(std::exception_ptr error) {
    auto state = std::make_shared<detail::FutureState<T>>();
    state->fail(std::move(error));
    return Future(std::move(state));
  }
  template <class E>
  static Future error(E exception) {
    return error(std::make_exception_ptr(std::move(exception)));
  }

  bool isValid() const { return state_ != nullptr; }
  bool isCompleted() const { return state_->isCompleted(); }

  // onValue gets the value (nothing for Future<void>); errors go to onError, or to the
  // unhandled error sink when onError is empty. An exception from a callback goes there too.
  template <class OnValue>
  void listen(OnValue onValue, std::function<void(std::exception_ptr)> onError = {}) const {
    // The posted task keeps the state alive while the callback runs; holding it here too
    // would keep a future that never completes alive for ever.
    auto* state = state_.get();
    state_->whenComplete([state, onValue = std::move(onValue), onError = std::move(onError)] {
      try {
        if (state->hasError()) {
          if (onError) {
            onError(state->error());
          } else {
            reportUnhandledError(state->error());
          }
        } else if constexpr (std::is_void_v<T>) {
          onValue();
        } else {
          onValue(state->value());
        }
      } catch (...) {
        reportUnhandledError(std::current_exception());
      }
    });
  }

  // A future of f's result (f gets the value, or nothing for Future<void>; f may return a
  // future, which is awaited). A failure of this future or of f fails the returned one.
  template <class F>
  auto then(F f) const {
    using Raw = std::conditional_t<std::is_void_v<T>, std::invoke_result<F>,
                                   std::invoke_result<F, const detail::Stored<T>&>>;
    using R = typename Raw::type;
    if constexpr (detail::IsFuture<R>::value) {
      using U = typename detail::IsFuture<R>::value_type;
      Completer<U> completer;
      // The posted task keeps the state alive while the callback runs; holding it here too
      // would keep a future that never completes alive for ever.
      auto* state = state_.get();
      state_->whenComplete([state, completer, f = std::move(f)]() mutable {
        if (state->hasError()) return completer.completeError(state->error());
        try {
          R inner = invoke(f, *state);
          auto* innerState = inner.state_.get();
          innerState->whenComplete([innerState, completer]() mutable {
            if (innerState->hasError()) return completer.completeError(innerState->error());
            if constexpr (std::is_void_v<U>) {
              completer.complete();
            } else {
              completer.complete(innerState->value());
            }
          });
        } catch (...) {
          completer.completeError(std::current_exception());
        }
      });
      return completer.future();
    } else {
      Completer<R> completer;
      // The posted task keeps the state alive while the callback runs; holding it here too
      // would keep a future that never completes alive for ever.
      auto* state = state_.get();
      state_->whenComplete([state, completer, f = std::move(f)]() mutable {
        if (state->hasError()) return completer.completeError(state->error());
        try {
          if constexpr (std::is_void_v<R>) {
            invoke(f, *state);
            completer.complete();
          } else {
            completer.complete(invoke(f, *state));
          }
        } catch (...) {
          completer.completeError(std::current_exception());
        }
      });
      return completer.future();
    }
  }

  // Drops the value: a Future<void> that settles as this one does.
  Future<void> ignoreValue() const {
    if constexpr (std::is_void_v<T>) {
      return *this;
    } else {
      return then([](const detail::Stored<T>&) {});
    }
  }

  struct Awaiter {
    std::shared_ptr<detail::FutureState<T>> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
      state->whenComplete([handle] { handle.resume(); });
    }
    T await_resume() {
      if (state->hasError()) std::rethrow_exception(state->error());
      if constexpr (!std::is_void_v<T>) return std::move(state->value());
    }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  template <class>
  friend class Future;

  template <class F>
  static decltype(auto) invoke(F& f, detail::FutureState<T>& state) {
    if constexpr (std::is_void_v<T>) {
      return f();
    } else {
      return f(std::as_const(state).value());
    }
  }

  std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
class Completer {
 public:
  Completer() : state_(std::make_shared<detail::FutureState<T>>()) {}

  Future<T> future() const { return Future<T>(state_); }
  bool isCompleted() const { return state_->isCompleted(); }

  void complete() requires std::is_void_v<T> { state_->complete({}); }
  template <class U>
  requires(!std::is_void_v<T> &&
           std::is_constructible_v<detail::Stored<T>, U&&>) void complete(U&& value) {
    state_->complete(detail::Stored<T>(std::forward<U>(value)));
  }
  void completeError(std::exception_ptr error) { state_->fail(std::move(error)); }
  template <class E>
  requires(!std::is_same_v<std::decay_t<E>, std::exception_ptr>) void completeError(E exception) {
    state_->fail(std::make_exception_ptr(std::move(exception)));
  }

 private:
  std::shared_ptr<detail::FutureState<T>> state_;
};

namespace detail {

template <class T>
struct PromiseBase {
  Completer<T> completer;
  Future<T> get_return_object() { return completer.future(); }
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() { completer.completeError(std::current_exception()); }
};

template <class T>
struct Promise : PromiseBase<T> {
  template <class U>
  void return_value(U&& value) {
    this->completer.complete(std::forward<U>(value));
  }
};

template <>
struct Promise<void> : PromiseBase<void> {
  void return_void() { this->completer.complete(); }
};

}  // namespace detail

}  // namespace async
