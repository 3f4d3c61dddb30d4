/*
 * Measures how long a click on an X display takes to show. One connection, set up by open(),
 * carries both the synthetic input and the screen reads, so open() must succeed first.
 * clickToChange() and watch() share one pattern: waitForDamage() sleeps until the server reports
 * drawing or a short timeout passes, then the root window's pixels are read whether or not damage
 * came. Damage is acknowledged before the read, so drawing that lands in between raises a fresh
 * report.
 */
#include "screen_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>

namespace bench {

// Strictly greater, on any one channel: with tolerance 40, a red value going from 100 to 140 is no
// difference, to 141 it is.
bool differ(Colour a, Colour b, int tolerance) {
  return std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance ||
         std::abs(a.b - b.b) > tolerance;
}

struct ScreenProbe::Impl {
  Display* display = nullptr;
  Window root = 0;
  Damage damage = 0;
  int damageEvent = 0;
};

ScreenProbe::ScreenProbe() : impl_(new Impl) {}

ScreenProbe::~ScreenProbe() {
  close();
  delete impl_;
}

bool ScreenProbe::open(const std::string& name, std::string* error) {
  impl_->display = XOpenDisplay(name.c_str());
  if (!impl_->display) {
    *error = "cannot connect to " + name;
    return false;
  }
  int damageError = 0, xtestEvent = 0, xtestError = 0, major = 0, minor = 0;
  if (!XDamageQueryExtension(impl_->display, &impl_->damageEvent, &damageError) ||
      !XTestQueryExtension(impl_->display, &xtestEvent, &xtestError, &major, &minor)) {
    *error = name + " lacks the DAMAGE or XTEST extension";
    close();
    return false;
  }
  impl_->root = DefaultRootWindow(impl_->display);
  // The root window's damage covers drawing into every window on it.
  impl_->damage = XDamageCreate(impl_->display, impl_->root, XDamageReportNonEmpty);
  XSync(impl_->display, False);
  return true;
}

void ScreenProbe::close() {
  if (!impl_->display) return;
  if (impl_->damage) XDamageDestroy(impl_->display, impl_->damage);
  XCloseDisplay(impl_->display);
  // Cleared so that a second close(), such as the destructor's after a failed open(), does
  // nothing.
  impl_->display = nullptr;
  impl_->damage = 0;
}

std::optional<Colour> ScreenProbe::pixel(Point at) {
  const std::vector<Colour> read = pixels({at});
  if (read.empty()) return std::nullopt;
  return read.front();
}

std::vector<Colour> ScreenProbe::pixels(const std::vector<Point>& points) {
  if (points.empty()) return {};
  int left = points[0].x, top = points[0].y, right = left, bottom = top;
  for (const Point& p : points) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  // The box includes both edges, hence the + 1: x from 10 to 14 is 5 pixels wide. It has to lie on
  // the screen, as XGetImage demands.
  XImage* image =
      XGetImage(impl_->display, impl_->root, left, top, static_cast<unsigned>(right - left + 1),
                static_cast<unsigned>(bottom - top + 1), AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<Colour> colours;
  colours.reserve(points.size());
  for (const Point& p : points) {
    // Image coordinates start at the box's corner. The shifts take 8 bits a channel with red
    // highest: 0x336699 gives 51, 102, 153.
    const unsigned long value = XGetPixel(image, p.x - left, p.y - top);
    colours.push_back({static_cast<int>((value >> 16) & 0xff),
                       static_cast<int>((value >> 8) & 0xff), static_cast<int>(value & 0xff)});
  }
  XDestroyImage(image);
  return colours;
}

void ScreenProbe::moveTo(Point at) {
  XTestFakeMotionEvent(impl_->display, -1, at.x, at.y, CurrentTime);
  // Waits until the server has handled the motion, so that a following press lands at the new
  // place.
  XSync(impl_->display, False);
}

void ScreenProbe::press() {
  XTestFakeButtonEvent(impl_->display, 1, True, CurrentTime);
  XFlush(impl_->display);
}

void ScreenProbe::release() {
  XTestFakeButtonEvent(impl_->display, 1, False, CurrentTime);
  XFlush(impl_->display);
}

void ScreenProbe::waitForDamage(std::chrono::microseconds timeout) {
  Display* display = impl_->display;
  if (XEventsQueued(display, QueuedAfterFlush) == 0) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    // poll() takes whole milliseconds: 2500 microseconds become 2, and anything below 1000, zero
    // included, becomes 1.
    const int ms = static_cast<int>(std::max<long>(1, timeout.count() / 1000));
    ::poll(&fd, 1, ms);
  }
  bool damaged = false;
  while (XEventsQueued(display, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == impl_->damageEvent + XDamageNotify) damaged = true;
  }
  // Acknowledged, so that the next drawing reports again.
  if (damaged) XDamageSubtract(display, impl_->damage, None, None);
}

std::optional<double> ScreenProbe::clickToChange(Point at, Point watch,
                                                 std::chrono::milliseconds timeout) {
  moveTo(at);
  // Takes up damage already reported, such as a hover effect, before the reference colour is read.
  waitForDamage(std::chrono::milliseconds(0));
  const std::optional<Colour> before = pixel(watch);
  if (!before) return std::nullopt;
  // Taken before the press, while the end time is taken after the read that shows the change, so
  // the figure includes sending the click and reading the pixel back.
  const Clock::time_point sent = Clock::now();
  press();
  std::optional<double> latency;
  while (Clock::now() - sent < timeout) {
    waitForDamage(std::chrono::milliseconds(1));
    const std::optional<Colour> now = pixel(watch);
    if (now && differ(*now, *before, 40)) {
      latency = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      break;
    }
  }
  release();
  return latency;
}

void ScreenProbe::watch(const std::vector<Point>& points, std::chrono::milliseconds duration,
                        const std::function<void(const std::vector<Colour>&)>& seen) {
  const Clock::time_point end = Clock::now() + duration;
  while (Clock::now() < end) {
    waitForDamage(std::chrono::milliseconds(5));
    const std::vector<Colour> read = pixels(points);
    // seen() runs inside the loop, so a slow callback delays the next reading.
    if (!read.empty()) seen(read);
  }
}

}  // namespace bench
