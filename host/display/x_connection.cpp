/*
 * Opens and closes X connections and keeps, for each open one, the first error not yet taken and
 * whether the connection broke. Xlib's handlers are process-wide, so they look the display up in a
 * map guarded by a mutex: a registered display gets its entry updated, any other goes to the
 * handler installed before. No Xlib call that can run a handler may be made while holding that
 * mutex, because the handlers lock it too.
 */
#include "host/display/x_connection.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

namespace host::xdisplay {

namespace {

// firstError keeps its value until takeError() resets it, so follow-up errors do not hide the one
// that came first.
struct ConnectionState {
  int firstError = 0;
  bool lost = false;
};

// Function-local statics are built on first use and thread-safely, so neither the mutex nor the
// map depends on initialization order.
std::mutex& stateMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<Display*, ConnectionState>& states() {
  static std::map<Display*, ConnectionState> map;
  return map;
}
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;

// The lock ends before the previous handler is called, so foreign code never runs under it.
int onError(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(stateMutex());
    const auto found = states().find(display);
    if (found != states().end()) {
      if (found->second.firstError == 0) found->second.firstError = event->error_code;
      return 0;
    }
  }
  return previousErrorHandler ? previousErrorHandler(display, event) : 0;
}

// Returning from here is what keeps Xlib from exiting the process (together with the
// per-connection exit handler below).
int onIOError(Display* display) {
  {
    std::lock_guard lock(stateMutex());
    const auto found = states().find(display);
    if (found != states().end()) {
      found->second.lost = true;
      return 0;
    }
  }
  return previousIOErrorHandler ? previousIOErrorHandler(display) : 0;
}

void onIOErrorExit(Display* display, void*) {
  std::lock_guard lock(stateMutex());
  const auto found = states().find(display);
  if (found != states().end()) found->second.lost = true;
}

// Once only: a second installation would record onError as its own predecessor, and an error on an
// unregistered display would recurse without end.
void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    previousErrorHandler = XSetErrorHandler(onError);
    previousIOErrorHandler = XSetIOErrorHandler(onIOError);
  });
}

}  // namespace

base::Result<Display*> openDisplay(const DisplayAccess& access) {
  installHandlers();
  static char cookieName[] = "MIT-MAGIC-COOKIE-1";
  std::string cookie(access.cookie.begin(), access.cookie.end());
  Display* display = nullptr;
  {
    // The authorization is Xlib-global: set it only around our own connection.
    static std::mutex openMutex;
    std::lock_guard lock(openMutex);
    // The name's length leaves out the terminating zero: 18 bytes.
    XSetAuthorization(cookieName, sizeof cookieName - 1, cookie.data(),
                      static_cast<int>(cookie.size()));
    display = XOpenDisplay(access.name.c_str());
    XSetAuthorization(nullptr, 0, nullptr, 0);
  }
  if (!display) {
    return base::Error{base::ErrorCode::kSystem, "cannot connect to X display " + access.name};
  }
  {
    std::lock_guard lock(stateMutex());
    // Assigning resets the entry, which matters because a new Display may get the address of an
    // earlier one.
    states()[display] = {};
  }
  XSetIOErrorExitHandler(display, onIOErrorExit, nullptr);
  return display;
}

void closeDisplay(Display* display) {
  if (!display) return;
  if (connectionLost(display)) {
    // Xlib can deadlock on its own locks closing a connection that broke on another thread,
    // so only the socket is closed; the small Display stays reachable in the list below.
    static std::vector<Display*> lostConnections;
    ::close(ConnectionNumber(display));
    std::lock_guard lock(stateMutex());
    lostConnections.push_back(display);
    states().erase(display);
    return;
  }
  // Called without the mutex, since closing still syncs and may run onError.
  XCloseDisplay(display);
  std::lock_guard lock(stateMutex());
  states().erase(display);
}

int takeError(Display* display, bool sync) {
  // Syncs before locking: errors that arrive during the wait go through onError, which needs the
  // mutex.
  if (sync) XSync(display, False);
  std::lock_guard lock(stateMutex());
  const auto found = states().find(display);
  if (found == states().end()) return 0;
  const int error = found->second.firstError;
  found->second.firstError = 0;
  return error;
}

bool connectionLost(Display* display) {
  std::lock_guard lock(stateMutex());
  const auto found = states().find(display);
  return found != states().end() && found->second.lost;
}

}  // namespace host::xdisplay
