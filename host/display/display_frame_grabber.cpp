#include "host/display/display_frame_grabber.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "host/display/engine_nudge.h"
#include "host/display/engine_ping.h"
#include "host/display/wake_pipe.h"
#include "host/display/window_pixels.h"
#include "host/display/x_connection.h"

namespace host {

namespace {

// Published buffers the UI may still hold; one of them is reused once nobody else does.
constexpr std::size_t kBufferPool = 3;

// After a hold, what is published first is the window once it has been still this long, or as
// it is this long after the release. The hold's end is known to the page's renderer (the
// notice that replaced the browser's warning was painted there) before the browser has put it
// on the screen: the window may still show the warning for some milliseconds.
constexpr std::chrono::milliseconds kStillAfterHold{40};
constexpr std::chrono::milliseconds kMostAfterHold{500};

}  // namespace

struct DisplayFrameGrabber::State {
  texture::TextureRegistry* registry = nullptr;
  std::int64_t textureId = 0;
  DisplayGrabberOptions options;
  Display* display = nullptr;
  Window window = 0;
  int damageEventBase = 0;
  Damage damage = 0;
  XserverRegion region = 0;
  xdisplay::WindowPixels pixels;
  std::vector<std::uint8_t> frame;  // the window's current pixels
  int stride = 0;
  std::vector<std::shared_ptr<std::vector<std::uint8_t>>> pool;
  xdisplay::WakePipe wake;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> held{false};
  std::atomic<bool> released{false};  // publish what was read while held
  // Since the release, until the window is still (kStillAfterHold): nothing is published.
  std::optional<std::chrono::steady_clock::time_point> releasedAt;
  std::chrono::steady_clock::time_point lastDamage;
  std::mutex visibleMutex;
  int wantedWidth = 0;  // setVisibleSize's, 0: the whole window
  int wantedHeight = 0;
  bool visibleChanged = false;
  int visibleWidth = 0;  // what is published, within the window
  int visibleHeight = 0;
  bool watchWindows = false;
  std::set<Window> topLevel;     // mapped top-level windows that are not override-redirect
  bool windowsAppeared = false;  // since the last read: the first of them was mapped
  std::set<Window> popUps;       // mapped override-redirect ones: the browser's pop-ups
  xdisplay::EngineNudge nudge;   // wakes the browser after a pop-up came or went
  Atom protocols = 0;
  Atom ping = 0;
  std::atomic<bool> connected{true};
  std::atomic<bool> shm{false};
  std::atomic<std::uint64_t> framesPublished{0};
  std::atomic<std::uint64_t> bytesCopied{0};
  std::atomic<std::uint64_t> rectanglesCopied{0};
  std::atomic<std::uint64_t> damageEvents{0};

  ~State() {
    if (display) {
      if (!xdisplay::connectionLost(display)) {
        if (damage) XDamageDestroy(display, damage);
        if (region) XFixesDestroyRegion(display, region);
      }
      pixels.close();
      xdisplay::closeDisplay(display);
    }
  }

  void reallocate(int width, int height) {
    stride = width * 4;
    frame.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
    pool.clear();  // the old size is of no further use
  }

  // Takes a size setVisibleSize asked for; true when the published size changes.
  bool takeVisibleSize() {
    int width = 0;
    int height = 0;
    {
      std::lock_guard lock(visibleMutex);
      visibleChanged = false;
      width = wantedWidth;
      height = wantedHeight;
    }
    if (width <= 0 || height <= 0) {
      width = pixels.width();
      height = pixels.height();
    }
    width = std::min(width, pixels.width());
    height = std::min(height, pixels.height());
    const bool changed = width != visibleWidth || height != visibleHeight;
    visibleWidth = width;
    visibleHeight = height;
    return changed;
  }

  void copy(xdisplay::PixelRect rect) {
    // Nothing outside the published part is read.
    const int right = std::min(rect.x + rect.width, visibleWidth);
    const int bottom = std::min(rect.y + rect.height, visibleHeight);
    rect.width = right - rect.x;
    rect.height = bottom - rect.y;
    if (rect.width <= 0 || rect.height <= 0) return;
    const std::size_t bytes = pixels.read(rect, frame.data(), stride);
    if (bytes == 0) return;
    bytesCopied += bytes;
    ++rectanglesCopied;
  }

  bool isWindowChange(const XEvent& event) const {
    if (!watchWindows) return false;
    switch (event.type) {
      case MapNotify:
        return event.xmap.event == window;
      case UnmapNotify:
        return event.xunmap.event == window;
      case DestroyNotify:
        return event.xdestroywindow.event == window;
      default:
        return false;
    }
  }

  void takeWindowChange(const XEvent& event) {
    if (event.type == MapNotify) {
      if (event.xmap.override_redirect) {
        popUps.insert(event.xmap.window);
        nudge.changed(std::chrono::steady_clock::now());
        return;
      }
      if (topLevel.empty()) windowsAppeared = true;
      topLevel.insert(event.xmap.window);
      return;
    }
    const Window gone =
        event.type == UnmapNotify ? event.xunmap.window : event.xdestroywindow.window;
    topLevel.erase(gone);
    if (popUps.erase(gone) > 0) nudge.changed(std::chrono::steady_clock::now());
  }

  // A ping to each browser window (engine_nudge.h). Its answers go to the root, whose events
  // the loop reads and lets go.
  void pingBrowser() {
    // Stamp 0: the pointer's own pings count from 1, and take no answer of these for theirs.
    for (const Window browser : topLevel) xdisplay::sendPing(display, browser, protocols, ping, 0);
    XFlush(display);
  }

  // When the window counts as still after a release.
  std::chrono::steady_clock::time_point stillAt() const {
    return std::min(lastDamage + kStillAfterHold, *releasedAt + kMostAfterHold);
  }

  // After a release, once the window is still: what was read is published.
  void publishOnceStill(std::chrono::steady_clock::time_point now) {
    if (!releasedAt || now < stillAt()) return;
    releasedAt.reset();
    publish();
  }

  // How long the loop may sleep: until the next ping is due, or the window counts as still.
  std::optional<std::chrono::milliseconds> sleepLimit() const {
    std::optional<std::chrono::steady_clock::time_point> wake = nudge.next();
    if (releasedAt && (!wake || stillAt() < *wake)) wake = stillAt();
    if (!wake) return std::nullopt;
    return std::chrono::ceil<std::chrono::milliseconds>(*wake - std::chrono::steady_clock::now());
  }

  // The server sends the events of what it did before a read ahead of the read's reply, so they
  // are queued by now: a window that went just before the read left the bare root in it.
  void takeQueuedWindowChanges() {
    XEvent event;
    while (XCheckIfEvent(
        display, &event,
        [](Display*, XEvent* queued, XPointer self) -> Bool {
          return reinterpret_cast<const State*>(self)->isWindowChange(*queued) ? True : False;
        },
        reinterpret_cast<XPointer>(this))) {
      takeWindowChange(event);
    }
  }

  void publish() {
    if (held || releasedAt) return;
    if (watchWindows) {
      // Not while none is known: a window that just came has not been read whole yet.
      if (topLevel.empty()) return;
      takeQueuedWindowChanges();
      if (topLevel.empty()) return;
    }
    std::shared_ptr<std::vector<std::uint8_t>> buffer;
    for (auto& candidate : pool) {
      // Held by nobody else (the registry and the UI let go), so nobody can copy it meanwhile.
      if (candidate.use_count() == 1) {
        buffer = candidate;
        break;
      }
    }
    const int rowBytes = visibleWidth * 4;
    const std::size_t size =
        static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(visibleHeight);
    if (buffer && buffer->size() != size) {
      pool.erase(std::find(pool.begin(), pool.end(), buffer));
      buffer.reset();
    }
    if (!buffer) {
      buffer = std::make_shared<std::vector<std::uint8_t>>(size);
      if (pool.size() < kBufferPool) pool.push_back(buffer);
    }
    if (rowBytes == stride) {
      std::memcpy(buffer->data(), frame.data(), size);
    } else {
      for (int row = 0; row < visibleHeight; ++row) {
        std::memcpy(buffer->data() + static_cast<std::size_t>(row) * rowBytes,
                    frame.data() + static_cast<std::size_t>(row) * stride, rowBytes);
      }
    }
    texture::Frame published;
    published.width = visibleWidth;
    published.height = visibleHeight;
    published.stride = rowBytes;
    published.pixels = std::move(buffer);
    registry->publishFrame(textureId, std::move(published));
    ++framesPublished;
  }

  void readWhole() {
    // Damage up to here is covered by this read; anything drawn later reports anew.
    XDamageSubtract(display, damage, None, None);
    takeVisibleSize();
    copy({0, 0, pixels.width(), pixels.height()});
    publish();
  }

  void readDamage() {
    XDamageSubtract(display, damage, None, region);
    int count = 0;
    XRectangle bounds{};
    XRectangle* rects = XFixesFetchRegionAndBounds(display, region, &count, &bounds);
    if (count > options.maxRectangles) {
      copy({bounds.x, bounds.y, bounds.width, bounds.height});
    } else {
      for (int i = 0; i < count; ++i)
        copy({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    }
    if (rects) XFree(rects);
    if (count > 0) publish();
  }

  void run() {
    readWhole();
    while (!stopping) {
      if (XPending(display) == 0) {
        if (xdisplay::connectionLost(display) || !wake.waitForServerOrWake(display, sleepLimit()) ||
            stopping) {
          break;
        }
      }
      bool visibleChanged = false;
      {
        std::lock_guard lock(visibleMutex);
        visibleChanged = this->visibleChanged;
      }
      bool damaged = false;
      bool resized = false;
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == damageEventBase + XDamageNotify) {
          damaged = true;
          ++damageEvents;
        } else if (isWindowChange(event)) {
          takeWindowChange(event);
        } else if (event.type == ConfigureNotify && event.xconfigure.window == window &&
                   (event.xconfigure.width != pixels.width() ||
                    event.xconfigure.height != pixels.height())) {
          // Without a new segment the reads fall back to GetImage.
          (void)pixels.resize(event.xconfigure.width, event.xconfigure.height);
          shm = pixels.usesShm();
          reallocate(event.xconfigure.width, event.xconfigure.height);
          resized = true;
        }
      }
      if (xdisplay::connectionLost(display)) break;
      const auto now = std::chrono::steady_clock::now();
      if (nudge.due(now)) pingBrowser();
      if (released.exchange(false)) releasedAt = lastDamage = now;
      if (damaged && releasedAt) lastDamage = now;
      // A first window: what was drawn while none was known was read and not published.
      const bool firstWindow = std::exchange(windowsAppeared, false) && !topLevel.empty();
      if (resized || firstWindow || (visibleChanged && takeVisibleSize())) {
        readWhole();
      } else if (damaged) {
        readDamage();
      }
      publishOnceStill(std::chrono::steady_clock::now());
    }
    connected = !xdisplay::connectionLost(display);
  }
};

DisplayFrameGrabber::DisplayFrameGrabber(std::unique_ptr<State> state) : state_(std::move(state)) {}

base::Result<std::unique_ptr<DisplayFrameGrabber>> DisplayFrameGrabber::start(
    const DisplayAccess& access, texture::TextureRegistry& registry, std::int64_t textureId,
    const DisplayGrabberOptions& options) {
  auto state = std::make_unique<State>();
  state->registry = &registry;
  state->textureId = textureId;
  state->options = options;
  auto fail = [](std::string message) {
    return base::Error{base::ErrorCode::kSystem, std::move(message)};
  };
  const base::Result<Display*> opened = xdisplay::openDisplay(access);
  if (!opened) return opened.error();
  state->display = *opened;
  Display* display = state->display;
  int damageErrorBase = 0;
  int fixesEventBase = 0;
  int fixesErrorBase = 0;
  if (!XDamageQueryExtension(display, &state->damageEventBase, &damageErrorBase) ||
      !XFixesQueryExtension(display, &fixesEventBase, &fixesErrorBase)) {
    return fail("the X server has no DAMAGE or XFIXES extension");
  }
  int fixesMajor = 2;
  int fixesMinor = 0;
  XFixesQueryVersion(display, &fixesMajor, &fixesMinor);  // regions need XFIXES 2
  state->window = options.window ? options.window : DefaultRootWindow(display);
  if (const base::Result<void> readable =
          state->pixels.open(display, state->window, options.useShm);
      !readable) {
    return fail("cannot read window " + std::to_string(state->window) + ": " +
                readable.error().message);
  }
  state->shm = state->pixels.usesShm();
  state->reallocate(state->pixels.width(), state->pixels.height());
  state->watchWindows = options.onlyWithWindows && state->window == DefaultRootWindow(display);
  XSelectInput(display, state->window,
               StructureNotifyMask | (state->watchWindows ? SubstructureNotifyMask : 0));
  if (state->watchWindows) {
    // Those mapped before the events were selected; later ones come as events.
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, state->window, &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state != IsUnmapped && !attributes.override_redirect) {
          state->topLevel.insert(children[i]);
        }
      }
      if (children) XFree(children);
    }
    (void)xdisplay::takeError(display);  // a window gone meanwhile
  }
  state->protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  state->ping = XInternAtom(display, "_NET_WM_PING", False);
  state->damage = XDamageCreate(display, state->window, XDamageReportNonEmpty);
  state->region = XFixesCreateRegion(display, nullptr, 0);
  if (xdisplay::takeError(display) != 0) return fail("cannot watch the window for changes");

  if (const base::Result<void> opened = state->wake.open(); !opened) return opened.error();
  State* running = state.get();
  state->thread = std::thread([running] { running->run(); });
  return std::unique_ptr<DisplayFrameGrabber>(new DisplayFrameGrabber(std::move(state)));
}

DisplayFrameGrabber::~DisplayFrameGrabber() {
  state_->stopping = true;
  state_->wake.wake();
  if (state_->thread.joinable()) state_->thread.join();
}

void DisplayFrameGrabber::setVisibleSize(int width, int height) {
  {
    std::lock_guard lock(state_->visibleMutex);
    state_->wantedWidth = width;
    state_->wantedHeight = height;
    state_->visibleChanged = true;
  }
  state_->wake.wake();
}

void DisplayFrameGrabber::setHeld(bool held) {
  if (state_->held.exchange(held) == held) return;
  if (!held) {
    state_->released = true;
    state_->wake.wake();
  }
}

bool DisplayFrameGrabber::usesShm() const { return state_->shm; }

bool DisplayFrameGrabber::isConnected() const { return state_->connected; }

DisplayGrabberStats DisplayFrameGrabber::stats() const {
  DisplayGrabberStats stats;
  stats.framesPublished = state_->framesPublished;
  stats.bytesCopied = state_->bytesCopied;
  stats.rectanglesCopied = state_->rectanglesCopied;
  stats.damageEvents = state_->damageEvents;
  return stats;
}

}  // namespace host
