#pragma once

// Reads a window of a private display (or its root) into the texture registry. The X server's
// DAMAGE extension says which rectangles changed; only those are read (through MIT-SHM when
// available) into a persistent frame, which is published whenever something changed. Runs on
// a thread of its own that sleeps on the X connection until the server reports damage.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "host/display/private_display.h"
#include "texture/texture_registry.h"

namespace host {

struct DisplayGrabberOptions {
  unsigned long window = 0;  // X window id; 0: the root window
  bool useShm = true;        // false: plain GetImage even when MIT-SHM is there
  // More changed rectangles than this in one round and their bounding box is read instead:
  // one larger read costs less than many round trips.
  int maxRectangles = 16;
  // Reading the root: publish nothing while no top-level window (other than menus and the like)
  // is mapped. A browser that exits takes its windows, and the bare root (black) is not its
  // page; the last frame stays until its next window is drawn.
  bool onlyWithWindows = false;
};

// Counters since the grabber started, for logs, tests and benchmarks.
struct DisplayGrabberStats {
  std::uint64_t framesPublished = 0;
  std::uint64_t bytesCopied = 0;  // pixel bytes read from the server into the frame
  std::uint64_t rectanglesCopied = 0;
  std::uint64_t damageEvents = 0;
};

class DisplayFrameGrabber {
 public:
  // Connects, reads and publishes the whole window once the thread runs; a kSystem error when
  // the display, the window or the DAMAGE extension is missing.
  static base::Result<std::unique_ptr<DisplayFrameGrabber>> start(
      const DisplayAccess& access, texture::TextureRegistry& registry, std::int64_t textureId,
      const DisplayGrabberOptions& options);
  // Stops the thread and disconnects.
  ~DisplayFrameGrabber();
  DisplayFrameGrabber(const DisplayFrameGrabber&) = delete;
  DisplayFrameGrabber& operator=(const DisplayFrameGrabber&) = delete;

  // Publishes only the top-left width x height of the window (clipped to it), e.g. a browser
  // window on a larger screen; 0 x 0: the whole window. Any thread; the next frame has it.
  void setVisibleSize(int width, int height);
  // While held, changes are read but not published; on release the picture is, once the
  // window has been still a moment (at most half a second). Any thread.
  void setHeld(bool held);

  bool usesShm() const;
  // False once the connection to the server broke (the server ended); no frames follow.
  bool isConnected() const;
  // Any thread.
  DisplayGrabberStats stats() const;

 private:
  struct State;
  explicit DisplayFrameGrabber(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace host
