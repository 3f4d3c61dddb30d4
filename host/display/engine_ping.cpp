/*
 * Tells whether a window's client has caught up, by sending it a numbered ping and reading the
 * display's event queue until that number comes back or time runs out. Reading discards every
 * other event on the connection, so nothing else can rely on events from it.
 */
#include "host/display/engine_ping.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include "host/display/x_connection.h"

namespace host::xdisplay {

EnginePing::EnginePing(_XDisplay* display) : display_(display) {
  protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
  ping_ = XInternAtom(display_, "_NET_WM_PING", False);
  // The browser answers on the root with substructure masks, as window managers expect.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  takeError(display_);
}

// Setting the same window again keeps the record of a missed answer; a new one starts with a full
// wait.
void EnginePing::setWindow(unsigned long window) {
  if (window == window_) return;
  window_ = window;
  windowAnswers_ = window != 0 && answersPings(window);
  answering_ = true;
}

bool EnginePing::answersPings(unsigned long window) {
  Atom* atoms = nullptr;
  int count = 0;
  bool found = false;
  if (XGetWMProtocols(display_, window, &atoms, &count) != 0) {
    for (int i = 0; i < count; ++i) found = found || atoms[i] == ping_;
    XFree(atoms);
  }
  takeError(display_, false);  // a window gone meanwhile
  return found;
}

// XPending reads what has arrived without blocking, so XNextEvent always finds an event. Any ping
// answer, even a late one, sets answering_ again, but only the matching stamp gives true.
bool EnginePing::takeAnswers(long stamp) {
  bool answered = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == ClientMessage && event.xclient.message_type == protocols_ &&
        static_cast<Atom>(event.xclient.data.l[0]) == ping_) {
      answering_ = true;
      answered = answered || event.xclient.data.l[1] == stamp;
    }
  }
  return answered;
}

void sendPing(Display* display, unsigned long window, unsigned long protocols, unsigned long ping,
              long stamp) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = stamp;  // the timestamp slot, returned as it came
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, window, False, NoEventMask, &event);
}

// Draining first lets a late answer restore waiting for this very call. True also covers having
// nothing to wait for: no window that answers pings, or a lost connection.
bool EnginePing::sync() {
  takeEvents();
  if (!windowAnswers_ || connectionLost(display_)) return true;
  // A fresh number each time: if ping 5 timed out, its late answer cannot pass for that of ping 6.
  const long stamp = ++lastStamp_;
  sendPing(display_, window_, protocols_, ping_, stamp);
  XFlush(display_);
  if (!answering_) return false;  // not waited for until one of its answers comes
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // The queue is checked before each poll, as events Xlib has already read no longer make the
  // socket readable.
  while (!takeAnswers(stamp)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || connectionLost(display_)) {
      answering_ = false;
      return false;
    }
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
  return true;
}

}  // namespace host::xdisplay
