// Frames per second of the screencast frame source while a page animates at 1280x800, scale 1
// and 2, next to a bare screencast client measured in the same run on the same page and size
// (start the screencast, acknowledge each frame, decode nothing). Rounds alternate between the
// two so that load from elsewhere on the machine hits both alike. Also: decode time per frame,
// in the run (base64 + JPEG on the decoder thread) and on its own for sampled frames, JPEG and
// the lossless PNG.
//
// The page is the demo portal's /tavrin/animate.php; if the portal cannot start, a data: URL
// with a CSS animation.
// Usage: portal_bench_frames [seconds per round, default 8] [rounds, default 3]

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/frames/base64.h"
#include "host/frames/frame_source.h"
#include "host/frames/jpeg_decoder.h"
#include "host/frames/png_decoder.h"
#include "tests/host/frames/browser_page.h"
#include "tests/support/demo_portal.h"
#include "texture/texture_registry.h"

namespace {

using Clock = std::chrono::steady_clock;
using host::Json;

// CSS pixels; the frames themselves measure these times the scale, so 1280x800 at scale 1 and
// 2560x1600 at scale 2.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// Upper limit on the base64 copies the bare client keeps; main times each of them three times, so
// 30 samples give 90 measurements.
constexpr std::size_t kSampledFrames = 30;
constexpr auto kTimeout = std::chrono::seconds(30);
// Slept through by measure() before its first snapshot, which keeps the page's first moments out
// of the figures.
constexpr auto kWarmUp = std::chrono::seconds(1);

// The block travels by CSS animation and the counter is rewritten on each animation frame, so the
// picture keeps changing by two independent means.
const char* const kFallbackPage = R"html(<!doctype html>
<style>
  body { margin: 0; background: #0b2a4a; font: 16px sans-serif; color: #fff }
  #block { position: absolute; top: calc(50% - 90px); left: 0; width: 180px; height: 180px;
           border-radius: 12px; background: #0050d0;
           animation: travel 2s linear infinite alternate }
  @keyframes travel { from { transform: translateX(0) } to { transform: translateX(1100px) } }
</style><div id=block></div><p id=n>0</p>
<script>let n = 0; (function tick() { document.getElementById('n').textContent = ++n;
  requestAnimationFrame(tick); })();</script>)html";

// Ends the program with status 1 and never returns, so callers can go on to use a result right
// after their check.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench_frames: %s\n", why.c_str());
  std::exit(1);
}

// User plus system time of all threads of this process. RUSAGE_SELF leaves out child processes, so
// the browser's own CPU time is not in it.
double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Keeps totals, not rates, so that adding rounds weights each by its real length: 480 frames in 8
// s plus 240 in 8 s give 720 / 16 = 45 fps.
struct Window {
  double seconds = 0;
  double frames = 0;
  double cpu = 0;  // seconds of CPU used by this process
  void add(const Window& other) {
    seconds += other.seconds;
    frames += other.frames;
    cpu += other.cpu;
  }
  double fps() const { return seconds > 0 ? frames / seconds : 0; }
  // One fully used core is 100, so several busy threads can exceed it: 12 s of CPU time in an 8 s
  // window is 150 %.
  double cpuPercent() const { return seconds > 0 ? 100 * cpu / seconds : 0; }
};

// Polls every 10 ms from the calling thread and ends the program after kTimeout, so a normal
// return means that the condition held.
void waitUntil(const std::function<bool()>& ready) {
  const auto deadline = Clock::now() + kTimeout;
  while (!ready()) {
    if (Clock::now() > deadline) fail("no frame of the expected size arrived");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// After a warm-up: `snapshot()` before and after `length`, with the time and CPU in between.
template <typename Snapshot>
auto measure(Snapshot snapshot, std::chrono::seconds length) {
  std::this_thread::sleep_for(kWarmUp);
  // Taken after the warm-up and before the clock starts; the closing snapshot is likewise read
  // before the clock, so both counters and time cover nearly the same span.
  const auto before = snapshot();
  const double cpu = cpuSeconds();
  const auto start = Clock::now();
  std::this_thread::sleep_for(length);
  const auto after = snapshot();
  // The frames field stays 0 here because the snapshot's type is the caller's own; each caller
  // fills it in from the difference of the two snapshots.
  Window window;
  // The elapsed time is measured instead of taken from `length`, since sleep_for may sleep longer
  // than asked.
  window.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  window.cpu = cpuSeconds() - cpu;
  return std::make_tuple(window, before, after);
}

// Differences between two readings of the source's running counters. Kept as doubles so that main
// can add up rounds and divide without casts.
struct SourceRun {
  Window window;
  double received = 0;
  double decoded = 0;
  double decodeMs = 0;  // total
  double lossless = 0;
  double losslessRequested = 0;
};

// Opens a new page with its own registry and source for each round, so no counter or frame carries
// over from the round before.
SourceRun runSource(frames_test::TestBrowser& browser, const std::string& url, double scale,
                    std::chrono::seconds length) {
  std::string error;
  auto session = browser.openPage(url, &error);
  if (!session) fail("page: " + error);
  texture::TextureRegistry registry;
  const std::int64_t id = registry.registerTexture();
  const int physicalWidth = static_cast<int>(kWidth * scale);
  // Written by the frame listener and polled by waitUntil() on this thread; being atomic, it needs
  // no lock if frames arrive on another thread.
  std::atomic<int> lastWidth{0};
  // Stands in for the UI: takes every frame it is told about.
  registry.addFrameListener([&](std::int64_t texture) {
    if (auto frame = registry.takeFrame(texture)) lastWidth = frame->width;
  });
  auto source = host::makeScreencastSource(session, registry, id);
  source->setSurface(kWidth, kHeight, scale);
  source->start();

  // Frames of any other width, such as those made before the new size applies, keep the wait
  // going. At scale 2 it ends with the first frame 2560 pixels wide.
  waitUntil([&] { return lastWidth == physicalWidth; });
  auto [window, before, after] = measure([&] { return source->stats(); }, length);
  SourceRun run;
  run.window = window;
  // Screencast frames shown; the lossless frames of still moments are counted apart.
  run.lossless = static_cast<double>(after.losslessPublished - before.losslessPublished);
  run.losslessRequested = static_cast<double>(after.losslessRequested - before.losslessRequested);
  // Published frames include the lossless ones, so 500 published with 20 lossless among them count
  // as 480 screencast frames, the figure to set against the bare client.
  run.window.frames =
      static_cast<double>(after.framesPublished - before.framesPublished) - run.lossless;
  run.received = static_cast<double>(after.framesReceived - before.framesReceived);
  run.decoded = static_cast<double>(after.framesDecoded - before.framesDecoded);
  run.decodeMs =
      std::chrono::duration<double, std::milli>(after.decodeTime - before.decodeTime).count();
  // Destroyed while the page is still open and before lastWidth and the registry, which the frame
  // listener uses by reference, go out of scope.
  source.reset();
  browser.closePage(*session);
  return run;
}

// The bare client's state outlives the session's handler table, which queued events may reach.
struct BareState {
  std::atomic<std::uint64_t> frames{0};
  std::atomic<int> lastWidth{0};
  // Set before the handler is registered and only read afterwards, so it needs neither the mutex
  // nor an atomic.
  int targetWidth = 0;
  // Guards `samples`, which the handler fills and runBare() copies. The two atomics are also read
  // without it, by the polling wait and the snapshots.
  std::mutex mutex;
  std::vector<std::string> samples;  // base64 JPEG frames for the decode figures
};

// Walks the JPEG header segments to find the width without decoding the picture. Returns 0 for bad
// base64, a broken segment chain or data that ends before the frame header, and 0 never equals a
// wanted width.
int jpegWidth(const std::string& base64) {
  std::vector<std::uint8_t> bytes;
  if (!host::frames::decodeBase64(base64, bytes)) return 0;
  // The first SOF marker holds the size.
  for (std::size_t i = 2; i + 8 < bytes.size();) {
    // The walk starts at offset 2, behind the start-of-image marker, and each segment must begin
    // with 0xFF; anything else means the position is not on a segment.
    if (bytes[i] != 0xFF) return 0;
    const int marker = bytes[i + 1];
    // Big-endian, and it counts its own two bytes but not the marker. A length of 00 10 is 16, so
    // the walk moves on by 18, from offset 2 to 20.
    const int length = (bytes[i + 2] << 8) | bytes[i + 3];
    // Marker, length, one precision byte and two bytes of height come before the width, which puts
    // it at offsets 7 and 8: 05 00 is 1280, 0A 00 is 2560. The loop bound keeps offset 8 inside
    // the data.
    if (marker >= 0xC0 && marker <= 0xC2) return (bytes[i + 7] << 8) | bytes[i + 8];
    i += 2 + static_cast<std::size_t>(length);
  }
  return 0;
}

// Sizes the page as the source does, then screencasts with nothing but acknowledgements.
Window runBare(frames_test::TestBrowser& browser, const std::string& url, double scale,
               std::chrono::seconds length, std::vector<std::string>* samples) {
  std::string error;
  auto session = browser.openPage(url, &error);
  if (!session) fail("page: " + error);
  const int physicalWidth = static_cast<int>(kWidth * scale);
  const int physicalHeight = static_cast<int>(kHeight * scale);

  // The calls that follow address the screen and the window by id, so both ids have to be looked
  // up first.
  auto screens = frames_test::call(*session, "Emulation.getScreenInfos");
  auto window = frames_test::call(*session, "Browser.getWindowForTarget");
  if (screens.error || window.error) fail("screen or window lookup failed");
  // The screen is given in physical pixels, 3840x2160 at scale 2, so it stays 1920x1080 in CSS
  // pixels and has room for the page at both scales.
  frames_test::call(*session, "Emulation.updateScreen",
                    {{"screenId", screens.result["screenInfos"][0]["id"]},
                     {"devicePixelRatio", scale},
                     {"width", static_cast<int>(1920 * scale)},
                     {"height", static_cast<int>(1080 * scale)}});
  frames_test::call(
      *session, "Browser.setContentsSize",
      {{"windowId", window.result["windowId"]}, {"width", kWidth}, {"height", kHeight}});
  // Replies to the sizing calls are not examined; a size that did not take effect shows up in the
  // wait for physicalWidth below, which then ends the program.
  frames_test::call(
      *session, "Emulation.setDeviceMetricsOverride",
      {{"width", kWidth}, {"height", kHeight}, {"deviceScaleFactor", scale}, {"mobile", false}});

  auto state = std::make_shared<BareState>();
  state->targetWidth = physicalWidth;
  // The session holds this handler, so a shared pointer captured in it would make the session keep
  // itself alive.
  std::weak_ptr<host::DevToolsSession> weakSession = session;
  session->on("Page.screencastFrame", [state, weakSession](const Json& params) {
    auto session = weakSession.lock();
    if (!session) return;
    // Acknowledged before any other work, because the browser holds back further frames while
    // acknowledgements are outstanding, and parsing here would lower the measured rate.
    session->send("Page.screencastFrameAck", {{"sessionId", params["sessionId"]}});
    ++state->frames;
    // Frame sizes are read only until the first frame of the wanted size.
    std::lock_guard lock(state->mutex);
    // A reference into the event's JSON, so the large base64 string is copied only when it is kept
    // as a sample.
    const std::string& data = params["data"].get_ref<const std::string&>();
    if (state->lastWidth != state->targetWidth) state->lastWidth = jpegWidth(data);
    if (state->lastWidth == state->targetWidth && state->samples.size() < kSampledFrames) {
      state->samples.push_back(data);
    }
  });
  // Uses the JPEG quality that ScreencastOptions has by default, and the maximum size is in
  // physical pixels so that scale 2 frames are not shrunk.
  auto started = frames_test::call(*session, "Page.startScreencast",
                                   {{"format", "jpeg"},
                                    {"quality", host::ScreencastOptions{}.jpegQuality},
                                    {"everyNthFrame", 1},
                                    {"maxWidth", physicalWidth},
                                    {"maxHeight", physicalHeight}});
  if (started.error) fail("bare screencast: " + started.error->message);
  waitUntil([&] { return state->lastWidth == physicalWidth; });
  auto [measured, before, after] = measure([&] { return state->frames.load(); }, length);
  measured.frames = static_cast<double>(after - before);
  // Events already queued may still run the handler after this, which is why the samples are
  // copied under the lock.
  frames_test::call(*session, "Page.stopScreencast");
  {
    std::lock_guard lock(state->mutex);
    if (samples) *samples = state->samples;
  }
  browser.closePage(*session);
  return measured;
}

struct DecodeFigures {
  double meanMs = 0;
  double p95Ms = 0;
  int width = 0, height = 0;
};

// Times base64 and image decoding together, so the result can be set beside the decode time of the
// run. An undecodable sample ends the program, as it would distort the mean.
template <typename Decode>
DecodeFigures timeDecodes(const std::vector<std::string>& frames, int repeats, Decode decode) {
  std::vector<double> times;
  DecodeFigures figures;
  std::vector<std::uint8_t> bytes;
  for (int r = 0; r < repeats; ++r) {
    for (const std::string& frame : frames) {
      const auto start = Clock::now();
      if (!host::frames::decodeBase64(frame, bytes)) fail("sampled frame is not base64");
      auto image = decode(bytes);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      // Checked after the time is taken, so the check and the size bookkeeping stay out of the
      // figure.
      if (!image) fail("sampled frame did not decode");
      figures.width = image->width;
      figures.height = image->height;
    }
  }
  // With no samples the figures stay zero; going on would divide by zero and index an empty
  // vector.
  if (times.empty()) return figures;
  std::sort(times.begin(), times.end());
  double total = 0;
  for (double t : times) total += t;
  figures.meanMs = total / static_cast<double>(times.size());
  // With 90 times the index is 90 * 95 / 100 = 85, the 86th smallest; with the five PNG times it
  // is 4, which is simply the slowest.
  figures.p95Ms = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  return figures;
}

// Returns one base64 PNG of the page for timeDecodes(). The source runs only to give the page its
// size, and its frames are not used.
std::string losslessSample(frames_test::TestBrowser& browser, const std::string& url,
                           double scale) {
  std::string error;
  auto session = browser.openPage(url, &error);
  if (!session) fail("page: " + error);
  texture::TextureRegistry registry;
  auto source = host::makeScreencastSource(session, registry, registry.registerTexture());
  source->setSurface(kWidth, kHeight, scale);  // the same sizing as the measured runs
  source->start();
  // No listener is registered here to tell when the size has been applied, so a fixed wait stands
  // in for it.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  auto shot = frames_test::call(*session, "Page.captureScreenshot",
                                {{"format", "png"},
                                 {"fromSurface", true},
                                 {"captureBeyondViewport", false},
                                 {"optimizeForSpeed", true}});
  source.reset();
  browser.closePage(*session);
  if (shot.error) fail("screenshot: " + shot.error->message);
  return shot.result["data"].get<std::string>();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which the lower limit turns into 1, as it does for
  // zero and negative values.
  const auto length = std::chrono::seconds(argc > 1 ? std::max(1, std::atoi(argv[1])) : 8);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  testing_support::DemoPortal portal;
  std::string error;
  std::string url;
  std::vector<std::string> spki;
  if (portal.start(&error)) {
    url = portal.url("/tavrin/animate.php");
    spki = {portal.spki()};
  } else {
    std::fprintf(stderr, "bench_frames: demo portal unavailable (%s); using a data: URL\n",
                 error.c_str());
    url = frames_test::htmlUrl(kFallbackPage);
  }
  // One browser serves every round and both scales, so its start-up is in no measurement; the key
  // list is empty when the data: URL is used.
  auto browser = frames_test::TestBrowser::launch(&error, spki);
  if (!browser) fail("browser: " + error);

  std::printf("screencast frames, animated page %s, %dx%d, %d rounds of %llds per client\n",
              url.rfind("data:", 0) == 0 ? "(data: URL)" : url.c_str(), kWidth, kHeight, rounds,
              static_cast<long long>(length.count()));
  for (double scale : {1.0, 2.0}) {
    Window bare, ours;
    SourceRun totals;
    std::vector<std::string> samples;
    for (int round = 0; round < rounds; ++round) {
      // Only the first round hands over its samples, so the decode figures rest on one set of at
      // most kSampledFrames frames per scale.
      bare.add(runBare(*browser, url, scale, length, round == 0 ? &samples : nullptr));
      SourceRun run = runSource(*browser, url, scale, length);
      ours.add(run.window);
      totals.received += run.received;
      totals.decoded += run.decoded;
      totals.decodeMs += run.decodeMs;
      totals.lossless += run.lossless;
      totals.losslessRequested += run.losslessRequested;
    }
    host::frames::JpegDecoder jpeg;
    const DecodeFigures jpegFigures = timeDecodes(
        samples, 3, [&](const auto& bytes) { return jpeg.decode(bytes.data(), bytes.size()); });
    const DecodeFigures pngFigures = timeDecodes(
        {losslessSample(*browser, url, scale)}, 5,
        [](const auto& bytes) { return host::frames::decodePng(bytes.data(), bytes.size()); });

    // The size printed is that of the last decoded sample, not one computed from the constants, so
    // it shows what the browser really sent.
    std::printf("\nscale %.0f (frames %dx%d)\n", scale, jpegFigures.width, jpegFigures.height);
    std::printf("  bare client        %6.2f fps  (cpu of this process %5.1f%%)\n", bare.fps(),
                bare.cpuPercent());
    const double seconds = std::max(ours.seconds, 1e-9);
    std::printf(
        "  screencast source  %6.2f fps shown, %6.2f fps received  (cpu of this process "
        "%5.1f%%)\n",
        ours.fps(), totals.received / seconds, ours.cpuPercent());
    std::printf("  lossless frames    %6.2f/s asked for, %6.2f/s shown\n",
                totals.losslessRequested / seconds, totals.lossless / seconds);
    // 45 fps shown against 60 fps for the bare client prints as 75 %.
    std::printf("  source / bare      %6.1f %%\n",
                bare.fps() > 0 ? 100 * ours.fps() / bare.fps() : 0.0);
    std::printf("  decode in the run  %6.2f ms per frame (base64 + JPEG, %.0f frames)\n",
                totals.decoded > 0 ? totals.decodeMs / totals.decoded : 0.0, totals.decoded);
    std::printf(
        "  JPEG alone         %6.2f ms mean, %6.2f ms p95 (base64 + decode, %zu frames x3)\n",
        jpegFigures.meanMs, jpegFigures.p95Ms, samples.size());
    std::printf("  lossless PNG       %6.2f ms mean, %6.2f ms p95 (%dx%d, x5)\n", pngFigures.meanMs,
                pngFigures.p95Ms, pngFigures.width, pngFigures.height);
  }
  return 0;
}
