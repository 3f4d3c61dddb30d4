#pragma once

// What the host knows of the user's own input to one view: the UI hands it every key, button
// and touch, and every editing command from the app's menu, and no page can add to them. Page
// powers that reach the desktop (the clipboard, printing) are granted on this, not on what the
// page says. Pure: time comes in as an argument.

#include <chrono>
#include <optional>

namespace host {

class UserInput {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after the user's copy or cut the page's text may follow (it comes from the page's
  // copy event, a moment later).
  static constexpr Clock::duration kCopyLifetime = std::chrono::seconds(3);
  // How long a press lets the page use it, as long as the engine's own user activation lasts.
  static constexpr Clock::duration kPressLifetime = std::chrono::seconds(5);

  // A key down, a mouse button down or a touch down.
  void pressed(Clock::time_point at) { lastPress_ = at; }
  // The user's copy or cut: its key, or the app's editing command.
  void copied(Clock::time_point at) { lastCopy_ = at; }

  // Whether the page may put text on the desktop clipboard now. Each copy admits one text.
  bool takeCopy(Clock::time_point now) { return take(lastCopy_, kCopyLifetime, now); }
  // Whether the page may use a press now for something only the user starts. Each press admits
  // one use.
  bool takePress(Clock::time_point now) { return take(lastPress_, kPressLifetime, now); }

 private:
  static bool take(std::optional<Clock::time_point>& at, Clock::duration lifetime,
                   Clock::time_point now) {
    const bool fresh = at && now >= *at && now - *at <= lifetime;
    at.reset();
    return fresh;
  }

  std::optional<Clock::time_point> lastPress_;
  std::optional<Clock::time_point> lastCopy_;
};

}  // namespace host
