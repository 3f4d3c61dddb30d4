#pragma once

// When the browser has taken in the input sent so far. Pointer input goes through the X server
// and keys through DevTools: a key sent right after a click could reach the page before the
// click did, and go to the element that had the focus before it. A window manager's ping
// (_NET_WM_PING) sent after the input is answered by the browser's UI thread once it has
// dispatched the input before it, which then is in the page's input queue ahead of anything
// DevTools sends from now on. (Keys before a click: the view's InputOrder holds the click until
// the keys are answered.)

#include <chrono>

struct _XDisplay;  // Xlib's Display; its header stays out of this one (its macros clash)

namespace host::xdisplay {

// Sends `window` a window manager's ping (atoms WM_PROTOCOLS and _NET_WM_PING) carrying `stamp`,
// which the answer returns. Does not flush.
void sendPing(_XDisplay* display, unsigned long window, unsigned long protocols, unsigned long ping,
              long stamp);

class EnginePing {
 public:
  // How long sync() waits for an answer; after a miss it waits no more until one comes.
  static constexpr std::chrono::milliseconds kPatience{200};

  // Uses `display` (the caller's, on the caller's thread) and selects the answers on its root.
  explicit EnginePing(_XDisplay* display);

  // The browser's top-level window that takes the input; 0: none known (sync() returns at once).
  void setWindow(unsigned long window);  // an X window id
  // Pings the window, when it answers pings, and waits for the answer. False when it did not
  // come in time.
  bool sync();
  // Drops what the server sent meanwhile (the root's window events, late answers): call after
  // each round trip on the display, which reads them in.
  void takeEvents() { takeAnswers(0); }

 private:
  bool answersPings(unsigned long window);
  // Takes what the server sent; true when the answer to `stamp` was among it.
  bool takeAnswers(long stamp);

  _XDisplay* display_;
  unsigned long protocols_ = 0;  // atoms
  unsigned long ping_ = 0;
  unsigned long window_ = 0;
  bool windowAnswers_ = false;
  bool answering_ = true;  // the last ping was answered in time
  long lastStamp_ = 0;
};

}  // namespace host::xdisplay
