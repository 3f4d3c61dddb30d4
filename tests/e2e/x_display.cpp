/*
 * Runs a private Xvfb server and acts as an Xlib client of it. Starting the display writes the
 * authority file, launches the server and learns its number through a pipe; opening a connection
 * then uses that name and file, so the display has to be started first. Window searches, screen
 * grabs, cursor reads and focus or close requests all go over the one connection, and need it to
 * have been opened successfully.
 */
#include "x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

namespace e2e {

namespace {

// Writes a two-byte length, high byte first, and then the bytes. "MIT-MAGIC-COOKIE-1" has 18
// characters, so it is preceded by 00 12 in hex; an empty string is just 00 00.
void putCounted(std::ofstream& out, const std::string& bytes) {
  out.put(static_cast<char>((bytes.size() >> 8) & 0xff));
  out.put(static_cast<char>(bytes.size() & 0xff));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An Xauthority file with one entry that matches any display (family 0xffff, as xvfb-run
// writes it), so it can be made before the display number is known.
bool writeAuthFile(const std::string& path, std::string* error) {
  std::random_device random;
  std::string cookie(16, '\0');
  for (char& c : cookie) c = static_cast<char>(random() & 0xff);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The order is fixed by the file format: family, address, display number, authorisation name,
  // cookie. The address and number stay empty because the entry is to match any display.
  out.put(static_cast<char>(0xff));
  out.put(static_cast<char>(0xff));
  putCounted(out, "");
  putCounted(out, "");
  putCounted(out, "MIT-MAGIC-COOKIE-1");
  putCounted(out, cookie);
  if (!out) *error = "cannot write " + path;
  return static_cast<bool>(out);
}

}  // namespace

VirtualDisplay::~VirtualDisplay() { stop(); }

bool VirtualDisplay::start(const std::string& workDir, int width, int height, std::string* error) {
  authFile_ = workDir + "/Xauthority";
  if (!writeAuthFile(authFile_, error)) return false;
  int pipeFds[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile; keepFd below names the
  // one end Xvfb has to inherit.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  ChildOptions options;
  options.args = {"Xvfb",      "-displayfd", std::to_string(pipeFds[1]),
                  "-screen",   "0",          screen,
                  "-nolisten", "tcp",        "-auth",
                  authFile_,   "-noreset"};
  options.logFile = workDir + "/xvfb.log";
  options.keepFd = pipeFds[1];
  // Our copy of the write end is closed whether or not the start worked. If it stayed open, the
  // read below would never see the end of the pipe when Xvfb exits early, and would block forever.
  const bool started = server_.start(options, error);
  ::close(pipeFds[1]);
  if (!started) {
    ::close(pipeFds[0]);
    return false;
  }
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  // Reading blocks until the newline, the end of the pipe or an error. "99" and a newline give the
  // name ":99"; a server that ends without writing gives an empty number, treated as a failed
  // start.
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipeFds[0]);
  if (number.empty()) {
    *error = "Xvfb did not start (see " + options.logFile + ")";
    server_.stop();
    return false;
  }
  name_ = ":" + number;
  return true;
}

// The destructor calls this as well, so it also runs after an explicit stop.
void VirtualDisplay::stop() { server_.stop(std::chrono::seconds(5)); }

std::map<std::string, std::optional<std::string>> VirtualDisplay::clientEnvironment() const {
  return {{"DISPLAY", name_}, {"XAUTHORITY", authFile_}};
}

std::string describe(const CursorLook& cursor) {
  return std::to_string(cursor.width) + "x" + std::to_string(cursor.height) + " hot " +
         std::to_string(cursor.xhot) + "," + std::to_string(cursor.yhot) + " name '" + cursor.name +
         "' hash " + std::to_string(cursor.pixelHash);
}

struct XConnection::Impl {
  Display* display = nullptr;
  bool hasXfixes = false;
};

XConnection::XConnection() : impl_(std::make_unique<Impl>()) {}

XConnection::~XConnection() { close(); }

// Clearing the pointer makes a second call do nothing, which matters because the destructor closes
// again after an explicit close.
void XConnection::close() {
  if (impl_->display) XCloseDisplay(impl_->display);
  impl_->display = nullptr;
}

// Xlib takes the path of the authority file from the environment, so the variable has to be set
// before XOpenDisplay. The change applies to the whole process and stays in place after the
// connection is closed.
bool XConnection::open(const VirtualDisplay& display, std::string* error) {
  ::setenv("XAUTHORITY", display.authFile().c_str(), 1);
  impl_->display = XOpenDisplay(display.name().c_str());
  if (!impl_->display) {
    *error = "cannot connect to " + display.name();
    return false;
  }
  int eventBase = 0, errorBase = 0;
  impl_->hasXfixes = XFixesQueryExtension(impl_->display, &eventBase, &errorBase);
  return true;
}

// Looks only at the root's direct children, so a window that a window manager has placed inside a
// frame is not reached. The title has to match exactly; with several matches, the lowest in the
// stacking order wins, as XQueryTree lists children from bottom to top.
std::optional<WindowGeometry> XConnection::findWindow(const std::string& title) {
  Display* d = impl_->display;
  const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<WindowGeometry> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) {
      continue;
    }
    // The property type is left open because titles come as UTF-8 or older text types. The length
    // of 1024 counts 32-bit units, so up to 4096 bytes are read.
    for (Atom property : {netWmName, static_cast<Atom>(XA_WM_NAME)}) {
      Atom type;
      int format;
      unsigned long items, remaining;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, children[i], property, 0, 1024, False, AnyPropertyType, &type,
                             &format, &items, &remaining, &data) == Success &&
          data) {
        const bool matches =
            format == 8 && std::string(reinterpret_cast<char*>(data), items) == title;
        XFree(data);
        if (matches) {
          int x = 0, y = 0;
          Window child;
          // Translating the window's own origin gives the corner of its content in root
          // coordinates, without the border.
          XTranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child);
          found = WindowGeometry{children[i], x, y, attributes.width, attributes.height};
          break;
        }
      }
    }
  }
  if (children) XFree(children);
  return found;
}

// The rectangle has to lie within the screen: otherwise the server answers with an error, which
// Xlib's default handler turns into an exit of the process. A null image gives an empty
// screenshot.
Screenshot XConnection::grab(int x, int y, int width, int height) {
  Screenshot shot;
  XImage* image =
      XGetImage(impl_->display, DefaultRootWindow(impl_->display), x, y,
                static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return shot;
  shot.left = x;
  shot.top = y;
  shot.width = width;
  shot.height = height;
  shot.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      // The mask clears all but the low 24 bits, leaving the 0x00RRGGBB layout that Screenshot::at
      // unpacks.
      shot.pixels[static_cast<std::size_t>(row) * width + column] =
          static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xffffff);
    }
  }
  XDestroyImage(image);
  return shot;
}

std::optional<CursorLook> XConnection::cursor() {
  if (!impl_->hasXfixes) return std::nullopt;
  XFixesCursorImage* image = XFixesGetCursorImage(impl_->display);
  if (!image) return std::nullopt;
  CursorLook look{image->width, image->height,          image->xhot,
                  image->yhot,  1469598103934665603ull, image->name ? image->name : ""};
  const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
  for (std::size_t i = 0; i < count; ++i) {
    // XFixes stores each 32-bit pixel in an unsigned long, so the mask drops the upper half where
    // that type has 64 bits. Multiplying after each pixel makes the hash depend on their order,
    // and overflow simply wraps.
    look.pixelHash = (look.pixelHash ^ (image->pixels[i] & 0xffffffffu)) * 1099511628211ull;
  }
  XFree(image);
  return look;
}

// The window has to be viewable, or the server rejects the request. XSync waits until the server
// has handled it, so keys sent afterwards by another client find the focus already moved.
void XConnection::focus(unsigned long window) {
  XSetInputFocus(impl_->display, window, RevertToParent, CurrentTime);
  XSync(impl_->display, False);
}

namespace {

// The root window's property `name` as 32-bit items (windows, for the properties read here).
std::vector<unsigned long> rootWindows(Display* d, const char* name) {
  std::vector<unsigned long> out;
  Atom type;
  int format;
  unsigned long items, remaining;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 4096, False,
                         XA_WINDOW, &type, &format, &items, &remaining, &data) == Success &&
      data) {
    if (format == 32) {
      // Xlib hands out items of format 32 as longs, even where a long has 64 bits, so reading them
      // as 32-bit integers would split each window id. A missing property or one of another type
      // leaves the list empty.
      const auto* windows = reinterpret_cast<const unsigned long*>(data);
      out.assign(windows, windows + items);
    }
    XFree(data);
  }
  return out;
}

}  // namespace

bool XConnection::hasWindowManager() {
  return !rootWindows(impl_->display, "_NET_SUPPORTING_WM_CHECK").empty();
}

// The list is kept by the window manager, from the bottom window to the top one; without such a
// manager it is empty.
std::vector<unsigned long> XConnection::clientStacking() {
  return rootWindows(impl_->display, "_NET_CLIENT_LIST_STACKING");
}

std::optional<WindowGeometry> XConnection::geometry(unsigned long window) {
  Display* d = impl_->display;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return WindowGeometry{window, x, y, attributes.width, attributes.height};
}

void XConnection::askToClose(unsigned long window) {
  Display* d = impl_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager or taskbar: acted on like the user's own
  // The message goes to the root window, with the event mask window managers listen on, and names
  // its target in the window field. Closing is therefore up to the window manager: without one,
  // nothing acts on the request.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XSync(d, False);
}

}  // namespace e2e
