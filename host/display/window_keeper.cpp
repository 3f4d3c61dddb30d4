/*
 * Acts as the window manager of one display: the first window that asks to be mapped gets the
 * screen, and while it exists other windows are mapped with their left edge at outOfSightLeft.
 * start() connects, claims the root window's requests and launches a thread that handles events
 * until the destructor stops and joins it. After that launch only the thread touches the
 * connection and `kept`, so they need no lock; `stopping` and the wake pipe are what cross
 * threads.
 */
#include "host/display/window_keeper.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "host/display/wake_pipe.h"
#include "host/display/x_connection.h"

namespace host {

struct WindowKeeper::State {
  Display* display = nullptr;
  Window root = 0;
  int outOfSightLeft = 0;
  Window kept = 0;  // the window that has the screen; 0 until one maps
  xdisplay::WakePipe wake;
  std::thread thread;
  std::atomic<bool> stopping{false};

  ~State() {
    if (display) xdisplay::closeDisplay(display);
  }

  bool keepsScreen(Window window) const { return kept == 0 || kept == window; }

  void onMapRequest(const XMapRequestEvent& request) {
    if (keepsScreen(request.window)) {
      kept = request.window;
    } else {
      // The attributes are read only to keep the window's own y; if it is already gone, the move
      // is skipped.
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, request.window, &attributes)) {
        XMoveWindow(display, request.window, outOfSightLeft, attributes.y);
      }
    }
    XMapWindow(display, request.window);
  }

  // Sizes and stacking as asked; only the left edge of windows out of sight stays where it is.
  void onConfigureRequest(const XConfigureRequestEvent& request) {
    XWindowChanges changes{};
    changes.x = request.x;
    changes.y = request.y;
    changes.width = request.width;
    changes.height = request.height;
    changes.border_width = request.border_width;
    changes.sibling = request.above;
    changes.stack_mode = request.detail;
    unsigned long mask = request.value_mask;
    if (!keepsScreen(request.window)) {
      // Xlib applies only the fields named in the mask. With outOfSightLeft 5000, a request for a
      // new width alone still gets CWX and x = 5000.
      changes.x = outOfSightLeft;
      mask |= CWX;
    }
    XConfigureWindow(display, request.window, static_cast<unsigned>(mask), &changes);
  }

  void handle(const XEvent& event) {
    switch (event.type) {
      case MapRequest:
        onMapRequest(event.xmaprequest);
        break;
      case ConfigureRequest:
        onConfigureRequest(event.xconfigurerequest);
        break;
      case CirculateRequest:
        XCirculateSubwindows(
            display, root,
            event.xcirculaterequest.place == PlaceOnTop ? RaiseLowest : LowerHighest);
        break;
      case DestroyNotify:
        // With `kept` back at 0, the next window to ask for mapping takes the screen.
        if (event.xdestroywindow.window == kept) kept = 0;
        break;
      default:
        break;
    }
  }

  void run() {
    while (!stopping) {
      // Events may already sit in Xlib's queue, where polling the socket would not see them, so
      // sleep only when none are pending.
      if (XPending(display) == 0) {
        if (xdisplay::connectionLost(display) || !wake.waitForServerOrWake(display) || stopping) {
          break;
        }
      }
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
      }
      // A window that went away before its request was carried out is no fault.
      xdisplay::takeError(display, false);
      XFlush(display);
    }
  }
};

WindowKeeper::WindowKeeper(std::unique_ptr<State> state) : state_(std::move(state)) {}

base::Result<std::unique_ptr<WindowKeeper>> WindowKeeper::start(const DisplayAccess& access,
                                                                int outOfSightLeft) {
  auto fail = [](std::string message) {
    return base::Error{base::ErrorCode::kSystem, std::move(message)};
  };
  auto state = std::make_unique<State>();
  state->outOfSightLeft = outOfSightLeft;
  const base::Result<Display*> opened = xdisplay::openDisplay(access);
  if (!opened) return opened.error();
  state->display = *opened;
  state->root = DefaultRootWindow(state->display);
  // The server grants SubstructureRedirectMask on a window to one client at a time; a second one
  // gets an error, checked next.
  XSelectInput(state->display, state->root, SubstructureRedirectMask | SubstructureNotifyMask);
  if (xdisplay::takeError(state->display) != 0) {
    return fail("another client manages the windows of " + access.name);
  }
  if (const base::Result<void> opened = state->wake.open(); !opened) return opened.error();
  // Taken before `state` is moved from; the State itself stays at the same heap address.
  State* running = state.get();
  state->thread = std::thread([running] { running->run(); });
  return std::unique_ptr<WindowKeeper>(new WindowKeeper(std::move(state)));
}

WindowKeeper::~WindowKeeper() {
  // Set before the wake, so that the woken thread sees it. The join must finish before state_ is
  // destroyed, which closes the display the thread uses.
  state_->stopping = true;
  state_->wake.wake();
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace host
