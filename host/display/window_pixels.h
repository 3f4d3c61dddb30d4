#pragma once

// Reads rectangles of one X window into a 32-bit frame (native 0xAARRGGBB words, alpha
// premultiplied): through a MIT-SHM segment when the server shares memory with us, else
// through plain GetImage, which copies the pixels through the socket.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include "base/result.h"

namespace host::xdisplay {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class WindowPixels {
 public:
  // Checks the window's pixel format (32 bits per pixel, 8-bit RGB masks) and, with useShm,
  // attaches a segment the size of the window. kSystem when the window is not there or its
  // format is foreign.
  base::Result<void> open(Display* display, Window window, bool useShm);
  ~WindowPixels();
  // Detaches the segment; call before the connection closes.
  void close();
  // The window's size changed: a new segment of that size (no-op without SHM).
  base::Result<void> resize(int width, int height);

  bool usesShm() const { return shmAttached_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Copies `rect` (clipped to the window) into `frame`, whose rows are `stride` bytes apart
  // and which is at least the window's size. Returns the number of pixel bytes copied, 0 when
  // the rectangle was empty or the server refused (the window is unmapped, say).
  std::size_t read(PixelRect rect, std::uint8_t* frame, int stride);

 private:
  base::Result<void> attachSegment();
  void detachSegment();

  Display* display_ = nullptr;
  Window window_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool wantShm_ = false;
  bool shmAttached_ = false;
  XShmSegmentInfo segment_{};
};

}  // namespace host::xdisplay
