#pragma once

// An Xvfb display of the test's own (no TCP, a fresh authorisation cookie) and an Xlib
// connection to it for finding windows, taking screenshots and reading the mouse cursor.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "screenshot.h"

namespace e2e {

class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Starts Xvfb on a free display number with a screen of width x height x 24 bits.
  bool start(const std::string& workDir, int width, int height, std::string* error);
  void stop();

  const std::string& name() const { return name_; }  // ":N"
  const std::string& authFile() const { return authFile_; }
  // DISPLAY and XAUTHORITY for clients.
  std::map<std::string, std::optional<std::string>> clientEnvironment() const;

 private:
  ChildProcess server_;
  std::string name_;
  std::string authFile_;
};

struct WindowGeometry {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;  // in root coordinates
};

// The mouse cursor the X server shows, as much as tells two cursors apart.
struct CursorLook {
  int width = 0, height = 0, xhot = 0, yhot = 0;
  std::uint64_t pixelHash = 0;
  std::string name;
  bool operator==(const CursorLook&) const = default;
};
std::string describe(const CursorLook& cursor);

class XConnection {
 public:
  XConnection();
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  bool open(const VirtualDisplay& display, std::string* error);
  // Before the display stops: Xlib ends the process when its server goes away.
  void close();

  // A mapped top-level window whose title is exactly `title`.
  std::optional<WindowGeometry> findWindow(const std::string& title);
  Screenshot grab(int x, int y, int width, int height);
  std::optional<CursorLook> cursor();
  // Asks the server to give `window` the keyboard focus (there is no window manager).
  void focus(unsigned long window);

  // With a window manager running:
  bool hasWindowManager();
  // The managed client windows, bottom to top (_NET_CLIENT_LIST_STACKING).
  std::vector<unsigned long> clientStacking();
  // Where a client window is, in root coordinates, while it is mapped.
  std::optional<WindowGeometry> geometry(unsigned long window);
  // Asks the window manager to close `window` as its close button does (_NET_CLOSE_WINDOW).
  void askToClose(unsigned long window);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace e2e
