/*
 * Helpers for tests that run against a private X display: bounded waiting, a check that a process
 * has ended, and a client window to draw in. A display or window that cannot be set up is recorded
 * as a test failure and not thrown, so callers of startDisplay must check for null. Each
 * ClientWindow opens its own connection, and its constructor waits for the window's event before a
 * test draws.
 */
#include "display_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/display/x_connection.h"

namespace display_test {

bool waitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    // One last look after the deadline, so a condition met during the final sleep still counts.
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool processGone(pid_t pid) {
  // Signal 0 only probes. Any error but ESRCH, such as EPERM, means the pid exists, and a zombie
  // also passes, hence the look at its state below.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  // Plain read: the process may vanish while we read, which is an error, not an exception.
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char text[512];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return true;
  const std::string stat(text, static_cast<std::size_t>(got));
  const std::size_t close = stat.rfind(')');
  // The state letter follows ") ", so "42 (Xvfb) Z" counts as gone though its parent has not yet
  // waited for it.
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

std::unique_ptr<host::PrivateDisplay> startDisplay(int width, int height) {
  host::PrivateDisplayOptions options;
  options.width = width;
  options.height = height;
  auto display = host::PrivateDisplay::start(options);
  if (!display) {
    ADD_FAILURE() << display.error().message;
    return nullptr;
  }
  return std::move(*display);
}

ClientWindow::ClientWindow(const host::DisplayAccess& access, int x, int y, int width, int height,
                           long eventMask, Wait wait) {
  const base::Result<Display*> opened = host::xdisplay::openDisplay(access);
  if (!opened) {
    ADD_FAILURE() << opened.error().message;
    return;
  }
  display_ = *opened;
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y,
                                static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0,
                                BlackPixel(display_, DefaultScreen(display_)));
  // Selected before mapping, or the MapNotify or Expose awaited below could be missed.
  XSelectInput(display_, window_, eventMask | StructureNotifyMask | ExposureMask);
  XMapWindow(display_, window_);
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  // Expose needs a visible part; a window wholly covered by others may get only MapNotify.
  if (!nextEvent(wait == Wait::kShown ? Expose : MapNotify)) {
    ADD_FAILURE() << "the window was never " << (wait == Wait::kShown ? "shown" : "mapped");
  }
}

ClientWindow::~ClientWindow() {
  if (!display_) return;
  // On a lost connection no more requests are sent, but the Display is still closed.
  if (!host::xdisplay::connectionLost(display_)) {
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
  }
  host::xdisplay::closeDisplay(display_);
}

void ClientWindow::fill(int x, int y, int width, int height, unsigned long rgb) {
  XSetForeground(display_, gc_, rgb);  // TrueColor 24: the pixel value is the colour
  XFillRectangle(display_, window_, gc_, x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  // Waits until the server has handled the drawing, so other clients can see it on return.
  XSync(display_, False);
}

// Events that do not match are dropped, so a later call cannot find them.
std::optional<XEvent> ClientWindow::nextEvent(int type) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    // Drains Xlib's own queue before polling: events already read from the socket would not wake
    // poll.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == type && event.xany.window == window_) return event;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd readable{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(left.count()));
  }
}

}  // namespace display_test
