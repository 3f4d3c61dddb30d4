#include "host/display/display_frame_provider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "host/devtools/browser_command_line.h"
#include "host/display/browser_window.h"
#include "host/display/display_frame_grabber.h"
#include "host/display/screen_size.h"
#include "host/display/window_keeper.h"
#include "host/display/x_connection.h"
#include "host/display/xtest_input.h"
#include "host/frames/decoded_image.h"
#include "host/frames/page_zoom.h"
#include "host/input/devtools_input_sink.h"

namespace host {

namespace {

// Until the browser has mapped its window, the search waits one DevTools round trip between
// attempts.
constexpr int kWindowSearchAttempts = 200;
// Where windows of views the display does not serve go: right of the screen, out of sight.
constexpr int kOffScreenMargin = 64;
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 800;

using Surface = FrameSurface;

std::string scaleText(double scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", scale);
  return text;
}

// What the provider and the source of the view it serves share; host thread only.
struct DisplayShared {
  DisplaySourceOptions options;
  std::unique_ptr<PrivateDisplay> display;
  std::unique_ptr<WindowKeeper> keeper;  // pages' own windows out of the served one's way
  Display* control = nullptr;            // finds and sizes the browser's window
  std::string serverVersion;
  bool inUse = false;  // the browser prepared last runs on the display
  bool claimed = false;
  bool relaunchAsked = false;  // since the last launch
  double browserScale = 1;     // the running browser's --force-device-scale-factor
  Surface surface{kDefaultWidth, kDefaultHeight,
                  1};  // the served view's (kept for the next launch)
  std::function<void()> relaunch;
  bool announced = false;
  bool screenFitFailed = false;
  // Once the server could not be started, it is not tried again.
  std::optional<base::Error> startFailure;

  ~DisplayShared() { closeDisplay(); }

  void closeControl() {
    if (control) xdisplay::closeDisplay(control);
    control = nullptr;
  }

  void closeDisplay() {
    keeper.reset();
    closeControl();
    display.reset();
  }

  bool fits(const Surface& wanted) const {
    return display && wanted.physicalWidth() <= display->width() &&
           wanted.physicalHeight() <= display->height();
  }

  // A running display as large as the surface needs, or why there is none.
  base::Result<void> ensureDisplay() {
    if (display && display->isRunning() && fits(surface) && control &&
        !xdisplay::connectionLost(control)) {
      return base::Result<void>::success();
    }
    if (startFailure) return *startFailure;
    closeDisplay();  // a smaller or ended one
    PrivateDisplayOptions wanted = options.display;
    wanted.width = std::max(wanted.width, surface.physicalWidth());
    wanted.height = std::max(wanted.height, surface.physicalHeight());
    base::Result<std::unique_ptr<PrivateDisplay>> started = PrivateDisplay::start(wanted);
    if (!started) {
      startFailure = started.error();
    } else {
      display = std::move(*started);
      const base::Result<Display*> opened = xdisplay::openDisplay(display->access());
      if (opened) control = *opened;
      if (!opened) startFailure = opened.error();
    }
    if (startFailure) {
      // Each launch would wait for it in vain again: the screencast from now on.
      closeDisplay();
      return *startFailure;
    }
    base::Result<std::unique_ptr<WindowKeeper>> keeping =
        WindowKeeper::start(display->access(), display->width() + kOffScreenMargin);
    if (keeping) {
      keeper = std::move(*keeping);
    } else {
      std::fprintf(stderr, "portal: windows of pages may cover the portal: %s\n",
                   keeping.error().message.c_str());
    }
    serverVersion = xdisplay::serverVersion(control);
    return base::Result<void>::success();
  }

  // The screen as large as the surface: the browser keeps its pop-ups on the screen, and so
  // within the frames. Said once when the server will not.
  void fitScreen() {
    if (!control) return;
    const base::Result<void> fitted =
        xdisplay::fitScreenTo(control, surface.physicalWidth(), surface.physicalHeight());
    if (!fitted && !screenFitFailed) {
      screenFitFailed = true;
      std::fprintf(stderr, "portal: pop-ups may be cut at the page's edge: %s\n",
                   fitted.error().message.c_str());
    }
  }

  void announce(const std::string& line) {
    if (announced) return;
    announced = true;
    std::fprintf(stderr, "portal: %s\n", line.c_str());
  }

  void askRelaunch() {
    if (relaunchAsked || !relaunch) return;
    relaunchAsked = true;
    relaunch();
  }
};

// Forwards to the sink the source keeps for its mapping.
class SharedInputSink : public InputSink {
 public:
  explicit SharedInputSink(std::shared_ptr<InputSink> sink) : sink_(std::move(sink)) {}
  void mouse(const MouseEvent& event, InputDone done) override {
    sink_->mouse(event, std::move(done));
  }
  void wheel(const WheelEvent& event, InputDone done) override {
    sink_->wheel(event, std::move(done));
  }
  void touch(const TouchEvent& event, InputDone done) override {
    sink_->touch(event, std::move(done));
  }

 private:
  std::shared_ptr<InputSink> sink_;
};

// The served view's frames: the grabber on the root, the browser's window sized to the
// surface, the pointer mapping and the zoom. Callbacks hold it weakly; host thread only.
class DisplaySourceCore : public std::enable_shared_from_this<DisplaySourceCore> {
 public:
  DisplaySourceCore(std::shared_ptr<DisplayShared> shared, std::shared_ptr<DevToolsSession> session,
                    texture::TextureRegistry& registry, std::int64_t textureId,
                    std::shared_ptr<XTestInputSink> input)
      : shared_(std::move(shared)),
        session_(std::move(session)),
        registry_(registry),
        textureId_(textureId),
        input_(std::move(input)) {}

  ~DisplaySourceCore() { shared_->claimed = false; }

  void setSurface(const Surface& surface) {
    shared_->surface = surface;
    // Neither can change under a running browser.
    if (surface.scale != shared_->browserScale || !shared_->fits(surface)) {
      shared_->askRelaunch();
      return;
    }
    apply();
  }

  void setZoom(PageZoom zoom) {
    zoom_ = zoom;
    apply();
  }

  void start() {
    if (!grabber_ && shared_->display) {
      base::Result<std::unique_ptr<DisplayFrameGrabber>> started =
          DisplayFrameGrabber::start(shared_->display->access(), registry_, textureId_,
                                     DisplayGrabberOptions{.onlyWithWindows = true});
      if (started) {
        grabber_ = std::move(*started);
        grabber_->setHeld(held_);
      } else {
        std::fprintf(stderr, "portal: no frames from the display: %s\n",
                     started.error().message.c_str());
      }
    }
    apply();
  }

  void stop() { grabber_.reset(); }

  void holdFrames(bool held) {
    held_ = held;
    if (grabber_) grabber_->setHeld(held);
  }

  FrameSourceStats stats() const {
    FrameSourceStats stats;
    if (grabber_) {
      const DisplayGrabberStats grabbed = grabber_->stats();
      stats.framesReceived = grabbed.damageEvents;
      stats.framesPublished = grabbed.framesPublished;
    }
    return stats;
  }

 private:
  void apply() {
    const Surface& surface = shared_->surface;
    if (surface.scale != shared_->browserScale || !shared_->fits(surface)) return;
    const int width = surface.physicalWidth();
    const int height = surface.physicalHeight();
    shared_->fitScreen();
    if (grabber_) grabber_->setVisibleSize(width, height);
    // Input positions come in CSS pixels of the (zoomed) page.
    input_->setMapping({0, 0, zoom_.deviceScale(surface.scale)});
    placeWindow(kWindowSearchAttempts);
    applyZoom(surface);
  }

  void placeWindow(int attemptsLeft) {
    const Surface& surface = shared_->surface;
    const Window window = xdisplay::findBrowserWindow(shared_->control);
    if (window != 0) {
      xdisplay::placeBrowserWindow(shared_->control, window, surface.physicalWidth(),
                                   surface.physicalHeight());
      input_->setEngineWindow(window);
      return;
    }
    if (attemptsLeft <= 1) return;
    session_->send("Browser.getVersion", Json::object(),
                   [weak = weak_from_this(), attemptsLeft](base::Result<Json> reply) {
                     auto self = weak.lock();
                     if (self && (reply || reply.error().code != base::ErrorCode::kClosed)) {
                       self->placeWindow(attemptsLeft - 1);
                     }
                   });
  }

  // The page lays out at the zoomed CSS size and is drawn at scale * zoom, scaled to fill the
  // window: what a browser's own zoom does, which DevTools does not offer.
  void applyZoom(const Surface& surface) {
    if (zoom_.factor == 1.0) {
      if (zoomEmulated_) session_->send("Emulation.clearDeviceMetricsOverride");
      zoomEmulated_ = false;
      return;
    }
    zoomEmulated_ = true;
    session_->send("Emulation.setDeviceMetricsOverride",
                   Json{{"width", std::max(1L, std::lround(zoom_.toCss(surface.width)))},
                        {"height", std::max(1L, std::lround(zoom_.toCss(surface.height)))},
                        {"deviceScaleFactor", zoom_.deviceScale(surface.scale)},
                        {"mobile", false},
                        {"scale", zoom_.factor},
                        {"dontSetVisibleSize", true}});
    session_->send("Emulation.setVisibleSize", Json{{"width", std::lround(surface.width)},
                                                    {"height", std::lround(surface.height)}});
  }

  const std::shared_ptr<DisplayShared> shared_;
  const std::shared_ptr<DevToolsSession> session_;
  texture::TextureRegistry& registry_;
  const std::int64_t textureId_;
  const std::shared_ptr<XTestInputSink> input_;
  std::unique_ptr<DisplayFrameGrabber> grabber_;
  PageZoom zoom_;
  bool zoomEmulated_ = false;
  bool held_ = false;
};

class DisplayFrameSource : public FrameSource {
 public:
  explicit DisplayFrameSource(std::shared_ptr<DisplaySourceCore> core) : core_(std::move(core)) {}

  void setSurface(double width, double height, double scale) override {
    if (const auto accepted = acceptedSurface(width, height, scale)) {
      core_->setSurface(*accepted);
    }
  }
  void setZoom(double factor) override { core_->setZoom(PageZoom::clamped(factor)); }
  void start() override { core_->start(); }
  void stop() override { core_->stop(); }
  void holdFrames(bool held) override { core_->holdFrames(held); }
  std::string name() const override { return "display"; }
  FrameSourceStats stats() const override { return core_->stats(); }

 private:
  std::shared_ptr<DisplaySourceCore> core_;
};

class DisplayFrameProvider : public FrameProvider {
 public:
  explicit DisplayFrameProvider(DisplaySourceOptions options)
      : shared_(std::make_shared<DisplayShared>()) {
    shared_->options = std::move(options);
    if (std::isfinite(shared_->options.initialScale) && shared_->options.initialScale > 0) {
      shared_->surface.scale = shared_->options.initialScale;
    }
  }

  bool prepareBrowser(BrowserOptions& browser) override {
    shared_->inUse = false;
    shared_->relaunchAsked = false;
    if (const base::Result<void> ready = shared_->ensureDisplay(); !ready) {
      shared_->announce("frames from the screencast: " + ready.error().message);
      return false;
    }
    shared_->fitScreen();
    const Surface& surface = shared_->surface;
    browser.headless = false;
    browser.environment.push_back("DISPLAY=" + shared_->display->name());
    browser.environment.push_back("XAUTHORITY=" + shared_->display->authorityFile());
    // A kiosk window has no frame, tabs or bars; without a window manager it stays where it
    // is put, at the size the host gives it. No bubble about an unclean exit either: a
    // browser that was killed is started again on purpose.
    for (std::string argument :
         {std::string("--ozone-platform=x11"), std::string("--kiosk"),
          std::string("--window-position=0,0"),
          "--window-size=" + std::to_string(std::lround(surface.width)) + "," +
              std::to_string(std::lround(surface.height)),
          "--force-device-scale-factor=" + scaleText(surface.scale),
          std::string("--hide-crash-restore-bubble"), std::string("--noerrdialogs")}) {
      browser.extraArgs.push_back(std::move(argument));
    }
    shared_->browserScale = surface.scale;
    shared_->inUse = true;
    shared_->announce("frames from a private display " + shared_->display->name() + " (Xvfb " +
                      shared_->serverVersion + ")");
    return true;
  }

  ProvidedView claim(std::shared_ptr<DevToolsSession> session, texture::TextureRegistry& registry,
                     std::int64_t textureId) override {
    if (!shared_->inUse || shared_->claimed || !shared_->display) return {};
    base::Result<std::unique_ptr<XTestInputSink>> opened = XTestInputSink::open(
        shared_->display->access(), std::make_unique<DevToolsInputSink>(session));
    if (!opened) {
      std::fprintf(stderr, "portal: no pointer input through the display: %s\n",
                   opened.error().message.c_str());
      return {};
    }
    std::shared_ptr<XTestInputSink> input = std::move(*opened);
    shared_->claimed = true;
    auto core = std::make_shared<DisplaySourceCore>(shared_, std::move(session), registry,
                                                    textureId, input);
    return {std::make_unique<DisplayFrameSource>(std::move(core)),
            std::make_unique<SharedInputSink>(std::move(input))};
  }

  bool canClaim() const override { return shared_->inUse && !shared_->claimed && shared_->display; }

  Json otherPageParams() const override {
    if (!shared_->inUse || !shared_->claimed || !shared_->display) return Json::object();
    return Json{
        {"newWindow", true}, {"left", shared_->display->width() + kOffScreenMargin}, {"top", 0}};
  }

  void setRelaunch(std::function<void()> relaunch) override {
    shared_->relaunch = std::move(relaunch);
  }

  void shutdown() override {
    shared_->inUse = false;
    shared_->relaunch = nullptr;
    shared_->closeDisplay();
  }

 private:
  std::shared_ptr<DisplayShared> shared_;
};

}  // namespace

DisplaySupport displaySourceSupport(const DisplaySourceOptions& options) {
  const char* pathVariable = std::getenv("PATH");
  DisplaySupport support;
  const base::Result<std::string> executable =
      findExecutable(options.display.executable, pathVariable ? pathVariable : "/usr/bin:/bin");
  support.available = executable.ok();
  if (!executable) support.why = executable.error().message;
  return support;
}

FrameProviderFactory displayFrameProvider(DisplaySourceOptions options) {
  return [options]() -> std::unique_ptr<FrameProvider> {
    return std::make_unique<DisplayFrameProvider>(options);
  };
}

}  // namespace host
