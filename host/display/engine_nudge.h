#pragma once

// When to wake the browser after one of its pop-ups (a select's list, a date field's calendar)
// came or went. The browser can read the X events of such a change into its queue while it
// waits for a reply of its own, and then sleep with them unhandled until something else reaches
// it: the pop-up stays blank, or is not drawn at all, for as long as nothing else happens (seen
// for 15 s under load, until the next key). A window manager's ping (_NET_WM_PING) reaches the
// browser's UI thread, which handles what is queued with it; it does nothing else. A few pings,
// spread over the next second, cover a browser that is slow to get to the change.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace host::xdisplay {

class EngineNudge {
 public:
  using Clock = std::chrono::steady_clock;
  // After a change, in turn.
  static constexpr std::array<std::chrono::milliseconds, 5> kAfter{
      std::chrono::milliseconds(30), std::chrono::milliseconds(100), std::chrono::milliseconds(250),
      std::chrono::milliseconds(600), std::chrono::milliseconds(1200)};

  // A pop-up came or went: the pings start again from `now`.
  void changed(Clock::time_point now);
  // True when a ping is due by `now` (once for each, however late it is asked).
  bool due(Clock::time_point now);
  // When the next ping is due; none when none is.
  std::optional<Clock::time_point> next() const;

 private:
  Clock::time_point since_;
  std::size_t sent_ = kAfter.size();
};

}  // namespace host::xdisplay
