// Reading pixels back from a private display: a whole 1280x800 window and a 100x100 area,
// through shared memory and through plain GetImage; and the full path from an X client's
// drawing to a published frame (damage event, read, publish).

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/display/display_frame_grabber.h"
#include "host/display/private_display.h"
#include "host/display/window_pixels.h"
#include "host/display/x_connection.h"
#include "texture/texture_registry.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// One display for every benchmark, with a window that covers the screen.
struct Scene {
  // The destructor body closes the client connection before the members are destroyed, so the
  // display outlives its connection.
  std::unique_ptr<host::PrivateDisplay> display;
  Display* client = nullptr;
  Window window = 0;
  GC gc = nullptr;

  // Built on the first call and shared from then on. A failed start is kept too: later benchmarks
  // skip themselves instead of trying again.
  static Scene& get() {
    static Scene scene;
    return scene;
  }

  Scene() {
    host::PrivateDisplayOptions options;
    options.width = kWidth;
    options.height = kHeight;
    auto started = host::PrivateDisplay::start(options);
    // Both early returns leave `client` null, which is what ready() tests.
    if (!started) return;
    display = std::move(*started);
    const base::Result<Display*> opened = host::xdisplay::openDisplay(display->access());
    if (!opened) return;
    client = *opened;
    window = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, kWidth, kHeight, 0, 0,
                                 0x336699);
    XMapWindow(client, window);
    gc = XCreateGC(client, window, 0, nullptr);
    fill(0, 0, kWidth, kHeight, 0x336699);
  }

  ~Scene() {
    if (client) host::xdisplay::closeDisplay(client);
  }

  bool ready() const { return client != nullptr; }

  // XSync returns once the server has handled the requests. Without it they could wait in Xlib's
  // buffer, and another connection would read the old pixels or, after the first fill, not find
  // the window.
  void fill(int x, int y, int width, int height, unsigned long rgb) {
    XSetForeground(client, gc, rgb);
    XFillRectangle(client, window, gc, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
    XSync(client, False);
  }
};

// Reads through a connection of its own, not the one that draws. The benchmark argument picks the
// path: 1 for shared memory, 0 for GetImage.
void grab(benchmark::State& state, int x, int y, int width, int height) {
  Scene& scene = Scene::get();
  if (!scene.ready()) {
    state.SkipWithError("no private display (is Xvfb installed?)");
    return;
  }
  const bool useShm = state.range(0) != 0;
  const base::Result<Display*> opened = host::xdisplay::openDisplay(scene.display->access());
  Display* display = opened ? *opened : nullptr;
  {
    // The inner scope destroys `pixels` before the connection it was opened on is closed.
    host::xdisplay::WindowPixels pixels;
    const base::Result<void> readable = pixels.open(display, scene.window, useShm);
    // Ending up on the other path counts as a failure; otherwise GetImage times would appear under
    // the MIT-SHM label.
    if (!readable || pixels.usesShm() != useShm) {
      const std::string why = readable ? "" : readable.error().message;
      state.SkipWithError(("cannot read the window: " + why).c_str());
    } else {
      // Sized for the whole window, 1280 * 800 * 4 = 4,096,000 bytes, even when a small area is
      // read, as the row stride stays 5120 bytes.
      std::vector<std::uint8_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 4);
      std::size_t bytes = 0;
      for (auto _ : state) {
        bytes += pixels.read({x, y, width, height}, frame.data(), kWidth * 4);
        benchmark::DoNotOptimize(frame.data());
      }
      state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    }
    pixels.close();
  }
  host::xdisplay::closeDisplay(display);
  state.SetLabel(useShm ? "MIT-SHM" : "GetImage");
}

void BM_GrabWholeWindow(benchmark::State& state) { grab(state, 0, 0, kWidth, kHeight); }
void BM_GrabArea100(benchmark::State& state) { grab(state, 100, 100, 100, 100); }
BENCHMARK(BM_GrabWholeWindow)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrabArea100)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A client fills 100x100 pixels; timed until the registry holds a frame that shows them.
void BM_DrawToPublishedFrame(benchmark::State& state) {
  Scene& scene = Scene::get();
  if (!scene.ready()) {
    state.SkipWithError("no private display (is Xvfb installed?)");
    return;
  }
  texture::TextureRegistry registry;
  const std::int64_t textureId = registry.registerTexture();
  std::mutex mutex;
  std::condition_variable published;
  std::uint64_t frames = 0;
  registry.addFrameListener([&](std::int64_t) {
    std::lock_guard lock(mutex);
    ++frames;
    published.notify_all();
  });
  // The benchmark runs this function more than once: start from the same picture each time.
  scene.fill(400, 400, 100, 100, 0x336699);
  host::DisplayGrabberOptions options;
  options.window = scene.window;
  options.useShm = state.range(0) != 0;
  auto started =
      host::DisplayFrameGrabber::start(scene.display->access(), registry, textureId, options);
  if (!started) {
    state.SkipWithError(started.error().message.c_str());
    return;
  }
  // Declared after the registry, mutex and condition variable, so it is destroyed before them.
  auto grabber = std::move(*started);
  // Samples pixel (450, 450), the middle of the square filled from 400 to 499. The frame's pixels
  // are compared as opaque: 0x336699 must read back as 0xff336699.
  auto showsColour = [&](std::uint32_t rgb) {
    const auto frame = registry.takeFrame(textureId);  // also re-arms the listener
    if (!frame || frame->width != kWidth) return false;
    std::uint32_t pixel;
    std::memcpy(&pixel, frame->pixels->data() + 450 * frame->stride + 450 * 4, 4);
    return pixel == (0xff000000u | rgb);
  };
  auto waitFor = [&](std::uint32_t rgb) {
    std::unique_lock lock(mutex);
    for (;;) {
      const std::uint64_t seen = frames;  // before looking, so no frame slips by unnoticed
      // The listener needs this mutex to count a frame, so it is released during the look. A frame
      // counted meanwhile makes `frames` differ from `seen`, and the wait below returns at once.
      lock.unlock();
      const bool shown = showsColour(rgb);
      lock.lock();
      if (shown) return;
      published.wait(lock, [&] { return frames != seen; });
    }
  };
  // Keeps the grabber's start and first frame out of the timed loop.
  waitFor(0x336699);
  std::uint32_t colour = 0;
  for (auto _ : state) {
    // Each colour differs from the one before (0x010203, then 0x020406), so a frame left from the
    // last round cannot end the wait.
    colour = (colour + 0x010203) & 0xffffff;
    scene.fill(400, 400, 100, 100, colour);
    waitFor(colour);
  }
  const host::DisplayGrabberStats stats = grabber->stats();
  // Shows how much is copied per frame: the square alone is 40,000 bytes, the whole window
  // 4,096,000.
  state.counters["bytesPerFrame"] = benchmark::Counter(static_cast<double>(stats.bytesCopied) /
                                                       static_cast<double>(stats.framesPublished));
  // Unlike grab(), this run is not skipped when shared memory was asked for but is not in use; the
  // label names the actual path.
  state.SetLabel(grabber->usesShm() ? "MIT-SHM" : "GetImage");
}
// Real time, because this thread sleeps while the frame is made elsewhere, and its CPU time would
// leave that out.
BENCHMARK(BM_DrawToPublishedFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
