#pragma once

// The user's input in the order it was given. Input reaches the browser by more than one way,
// and the page takes whatever comes in first: with the display source the mouse goes through the
// X server and keys through DevTools; within DevTools a mouse event waits for the browser's hit
// test, a wheel event for the next frame and a key for neither. So a way's input goes out only
// once what went out before it by other ways has been taken in (its answer came), or has been
// waited for kPatience; input by the same way goes out at once, behind its own. Host thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace host {

class InputOrder {
 public:
  using Clock = std::chrono::steady_clock;
  // Edit: the UI's paste and editing commands, which go through the page's script first.
  enum class Way { Keys, Pointer, Wheel, Touch, Drag, Edit };
  static constexpr std::size_t kWays = 6;
  // Tells the order that the input it sent has been taken in; any number of calls, at any later
  // time (after the order is gone too), or during the send itself.
  using Taken = std::function<void()>;
  using Send = std::function<void(Taken taken)>;
  struct Links {
    // Call wake() after `delay` (the patience of the oldest input waited for runs out).
    std::function<void(std::chrono::milliseconds delay)> wakeAfter;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  // Longer than a busy renderer takes to answer a key; a page that takes longer is stuck or
  // nearly so, and its input is better late than held. After a miss a way is not waited for
  // until it answers again, so a stuck page delays the first input behind it, not every one.
  static constexpr std::chrono::milliseconds kPatience{500};

  explicit InputOrder(Links links);
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  // `holds`: whether input by other ways that follows waits for this one. A mouse move does not
  // (it goes where the pointer is, not where the focus is), but it still goes after the input
  // before it.
  void submit(Way way, bool holds, Send send);
  // Sends what no longer waits for input whose patience has run out.
  void wake();
  // Sends everything waiting, in order, waiting for nothing (the view closes).
  void releaseAll();

  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Waiting {
    Way way;
    bool holds;
    Send send;
  };
  struct Out {
    std::uint64_t id;
    Way way;
    Clock::time_point sentAt;
  };

  void pump();
  void dispatch(Waiting item);
  void onTaken(std::uint64_t id, Way way);
  bool blocked(Way way) const;
  void expire();
  void askWake();
  bool& answering(Way way) { return answering_[static_cast<std::size_t>(way)]; }

  Links links_;
  std::deque<Waiting> waiting_;
  std::vector<Out> out_;  // sent, holding, and not yet taken in
  bool answering_[kWays] = {true, true, true, true, true, true};
  std::uint64_t nextId_ = 1;
  bool pumping_ = false;
  bool releasing_ = false;
  std::optional<Clock::time_point> wakeAt_;
  std::shared_ptr<InputOrder*> self_;  // the answers' way back; empty once the order is gone
};

}  // namespace host
