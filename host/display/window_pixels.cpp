/*
 * Copies rectangles of an X window into a caller's frame, through a shared memory segment when one
 * can be attached and through XGetImage otherwise. open() accepts just one pixel layout, so read()
 * can copy four-byte pixels and at most fill in the alpha byte. The segment is sized from the
 * recorded width and height and read() clips to the same two values, so a clipped rectangle fits
 * in it; a new window size must therefore go through resize(). Server errors are picked up with
 * takeError(), which knows only displays opened by openDisplay().
 */
#include "host/display/window_pixels.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "host/display/x_connection.h"

namespace host::xdisplay {

namespace {

// Depth 24 leaves the top byte undefined; the frame wants it opaque.
void convertRows(const std::uint8_t* source, int sourceStride, std::uint8_t* target,
                 int targetStride, int width, int height, bool opaque) {
  // Only the pixels of a row are copied: when a stride is larger than this, the padding bytes in
  // the target keep their old content.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* from = source + static_cast<std::ptrdiff_t>(row) * sourceStride;
    std::uint8_t* to = target + static_cast<std::ptrdiff_t>(row) * targetStride;
    if (!opaque) {
      std::memcpy(to, from, rowBytes);
      continue;
    }
    for (int column = 0; column < width; ++column) {
      std::uint32_t pixel;
      // The buffers are plain bytes, so memcpy reads the word without assuming alignment or
      // breaking aliasing rules.
      std::memcpy(&pixel, from + column * 4, 4);
      // For example 0x00336699 becomes 0xff336699; the colour bits stay as they are.
      pixel |= 0xff000000u;
      std::memcpy(to + column * 4, &pixel, 4);
    }
  }
}

}  // namespace

base::Result<void> WindowPixels::open(Display* display, Window window, bool useShm) {
  display_ = display;
  window_ = window;
  XWindowAttributes attributes{};
  // Besides catching a bad window id, takeError() clears the recorded error, so it is not blamed
  // on a later request.
  if (!XGetWindowAttributes(display, window, &attributes) || takeError(display) != 0) {
    return base::Error{base::ErrorCode::kSystem, "no such window"};
  }
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  width_ = attributes.width;
  height_ = attributes.height;

  // Depth does not tell the storage size: a depth 24 pixel may take 24 or 32 bits, and only the
  // server's format list says which. With no matching entry this stays 0 and the check below
  // refuses the window.
  int bitsPerPixel = 0;
  int formatCount = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(display, &formatCount)) {
    for (int i = 0; i < formatCount; ++i) {
      if (formats[i].depth == depth_) bitsPerPixel = formats[i].bits_per_pixel;
    }
    XFree(formats);
  }
  const bool nativeOrder = ImageByteOrder(display) == LSBFirst;  // little-endian hosts only
  // These masks put red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, which is already
  // the frame's word layout, so read() never has to reorder channels.
  if ((depth_ != 24 && depth_ != 32) || bitsPerPixel != 32 || !nativeOrder ||
      visual_->red_mask != 0xff0000 || visual_->green_mask != 0xff00 ||
      visual_->blue_mask != 0xff) {
    return base::Error{base::ErrorCode::kSystem,
                       "unsupported pixel format (depth " + std::to_string(depth_) + ", " +
                           std::to_string(bitsPerPixel) + " bits per pixel)"};
  }
  wantShm_ = useShm && XShmQueryExtension(display);
  if (wantShm_ && !attachSegment()) {
    // The server may not share our IPC namespace; GetImage still works.
    wantShm_ = false;
  }
  return base::Result<void>::success();
}

WindowPixels::~WindowPixels() { close(); }

void WindowPixels::close() { detachSegment(); }

// The size is stored first because attachSegment() computes the segment from it. When attaching
// fails, no segment is left and read() goes through XGetImage, while wantShm_ stays set so the
// next resize tries again.
base::Result<void> WindowPixels::resize(int width, int height) {
  width_ = width;
  height_ = height;
  if (!wantShm_) return base::Result<void>::success();
  detachSegment();
  return attachSegment();
}

base::Result<void> WindowPixels::attachSegment() {
  // At least one pixel, since shmget refuses to create an empty segment. A 1920 by 1080 window
  // needs 8,294,400 bytes.
  const std::size_t bytes = static_cast<std::size_t>(std::max(width_, 1)) *
                            static_cast<std::size_t>(std::max(height_, 1)) * 4;
  segment_ = {};
  segment_.shmid = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment_.shmid < 0) {
    return base::Error{base::ErrorCode::kSystem, std::string("shmget: ") + std::strerror(errno)};
  }
  void* address = ::shmat(segment_.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    // The message is built before shmctl runs, because that call may overwrite errno.
    base::Error error{base::ErrorCode::kSystem, std::string("shmat: ") + std::strerror(errno)};
    ::shmctl(segment_.shmid, IPC_RMID, nullptr);
    return error;
  }
  segment_.shmaddr = static_cast<char*>(address);
  segment_.readOnly = False;
  // XShmAttach only queues the request; the sync inside takeError() brings the server's verdict.
  // It also makes sure that the server has attached before the segment is marked for removal.
  const bool attached = XShmAttach(display_, &segment_) && takeError(display_) == 0;
  // Marked for removal now: the kernel frees it once both sides detach, however we end.
  ::shmctl(segment_.shmid, IPC_RMID, nullptr);
  if (!attached) {
    ::shmdt(segment_.shmaddr);
    segment_ = {};
    return base::Error{base::ErrorCode::kSystem,
                       "the X server cannot attach a shared memory segment"};
  }
  shmAttached_ = true;
  return base::Result<void>::success();
}

void WindowPixels::detachSegment() {
  if (!shmAttached_) return;
  // On a broken connection the X requests are skipped, but our own mapping is still released.
  if (!connectionLost(display_)) {
    XShmDetach(display_, &segment_);
    XSync(display_, False);
  }
  ::shmdt(segment_.shmaddr);
  segment_ = {};
  shmAttached_ = false;
}

std::size_t WindowPixels::read(PixelRect rect, std::uint8_t* frame, int stride) {
  // The rectangle is clipped to the window: x = -10 with width 100 gives left 0 and right 90, so
  // 90 columns are copied. The target offset uses the clipped corner, which keeps each pixel at
  // its window position in the frame.
  const int left = std::max(rect.x, 0);
  const int top = std::max(rect.y, 0);
  const int right = std::min(rect.x + rect.width, width_);
  const int bottom = std::min(rect.y + rect.height, height_);
  if (right <= left || bottom <= top) return 0;
  const int width = right - left;
  const int height = bottom - top;
  std::uint8_t* target = frame + static_cast<std::ptrdiff_t>(top) * stride + left * 4;
  const bool opaque = depth_ == 24;

  if (shmAttached_) {
    // This allocates only the image header. The server writes the rectangle from the start of the
    // segment, wherever it lies in the window.
    XImage* image =
        XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, segment_.shmaddr,
                        &segment_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return 0;
    // No sync is needed: XShmGetImage waits for its reply, so an error has already reached the
    // handler.
    const bool got = XShmGetImage(display_, window_, image, left, top, AllPlanes) &&
                     takeError(display_, false) == 0;
    if (got) {
      convertRows(reinterpret_cast<const std::uint8_t*>(image->data), image->bytes_per_line, target,
                  stride, width, height, opaque);
    }
    image->data = nullptr;  // the segment is ours, not the image's
    XDestroyImage(image);
    return got ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 : 0;
  }

  XImage* image = XGetImage(display_, window_, left, top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // Clears an error left by a refused request; the null image below is what reports the failure.
  takeError(display_, false);
  if (!image) return 0;
  const bool usable = image->bits_per_pixel == 32;
  if (usable) {
    convertRows(reinterpret_cast<const std::uint8_t*>(image->data), image->bytes_per_line, target,
                stride, width, height, opaque);
  }
  XDestroyImage(image);
  return usable ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 : 0;
}

}  // namespace host::xdisplay
