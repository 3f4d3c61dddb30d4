#pragma once

// Shared by the private display tests: a display per test, a plain X client that owns a
// window on it, and waiting for things that happen in other processes.

// gtest first: Xlib defines None, Bool and Status as macros, which gtest's templates use.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/display/private_display.h"

namespace display_test {

// Generous: the machine may be busy; nothing here measures speed.
inline constexpr std::chrono::seconds kPatience{15};

// Calls `condition` until it holds or kPatience has passed; returns its last answer.
bool waitUntil(const std::function<bool()>& condition);

// True once the process is gone (or only a zombie is left of it).
bool processGone(pid_t pid);

std::unique_ptr<host::PrivateDisplay> startDisplay(int width, int height);

// An X client with one top-level window (no window manager: it stays where it is put). Waits
// until the window is shown, or, when it may map out of sight, only until it is mapped.
class ClientWindow {
 public:
  enum class Wait { kShown, kMapped };
  ClientWindow(const host::DisplayAccess& access, int x, int y, int width, int height,
               long eventMask, Wait wait = Wait::kShown);
  ~ClientWindow();

  Display* display() const { return display_; }
  Window window() const { return window_; }
  // Fills a rectangle with a 0xRRGGBB colour and waits until the server has drawn it.
  void fill(int x, int y, int width, int height, unsigned long rgb);
  // The next event of `type` for the window, skipping others; nullopt after kPatience.
  std::optional<XEvent> nextEvent(int type);

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  GC gc_ = nullptr;
};

}  // namespace display_test
