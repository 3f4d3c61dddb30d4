#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/frames/frame_decode_worker.h"
#include "host/frames/frame_source.h"
#include "host/frames/page_zoom.h"

namespace host {
namespace {

using frames::EncodedFrame;
using frames::FrameDecodeWorker;
using frames::FrameKind;

constexpr auto kActivePageRetryTime = std::chrono::seconds(5);
constexpr int kActivePageAttempts = 500;
// How often the page's size is checked, and its metrics set again, after a change.
constexpr int kMetricsChecks = 5;
constexpr int kScrollbarAllowance = 24;  // CSS pixels

using Surface = FrameSurface;

// Screencast frames get even sequence numbers, the lossless frame of a still screencast frame
// the odd number just above it: it replaces that frame and loses to the next one.
std::uint64_t lossySequence(std::uint64_t frameNumber) { return frameNumber * 2; }
std::uint64_t losslessSequence(std::uint64_t lossySequence) { return lossySequence + 1; }

// State shared with DevTools callbacks, which may outlive the source. Everything except the
// worker pointer and the counters is touched on the connection's runner only.
class ScreencastCore : public std::enable_shared_from_this<ScreencastCore> {
 public:
  ScreencastCore(std::shared_ptr<DevToolsSession> session, ScreencastOptions options)
      : session_(std::move(session)), runner_(session_->connection().runner()), options_(options) {}

  void attach(std::unique_ptr<FrameDecodeWorker> worker) {
    std::lock_guard lock(workerMutex_);
    worker_ = std::move(worker);
  }

  // Joins the decoder thread on the caller's thread; callbacks that run later find no worker.
  void shutdown() {
    std::unique_ptr<FrameDecodeWorker> worker;
    {
      std::lock_guard lock(workerMutex_);
      worker = std::move(worker_);
    }
    worker.reset();
  }

  void subscribe() {
    std::weak_ptr<ScreencastCore> weak = weak_from_this();
    session_->on("Page.screencastFrame", [weak](const Json& params) {
      if (auto self = weak.lock()) self->onScreencastFrame(params);
    });
  }

  // Called on any thread: the work is posted so that commands keep the callers' order.
  void post(void (ScreencastCore::*step)()) {
    std::weak_ptr<ScreencastCore> weak = weak_from_this();
    runner_->post([weak, step] {
      if (auto self = weak.lock()) (self.get()->*step)();
    });
  }

  void setSurface(Surface surface) {
    std::weak_ptr<ScreencastCore> weak = weak_from_this();
    runner_->post([weak, surface] {
      if (auto self = weak.lock()) {
        self->surface_ = surface;
        self->applySurface();
      }
    });
  }

  void setZoom(PageZoom zoom) {
    std::weak_ptr<ScreencastCore> weak = weak_from_this();
    runner_->post([weak, zoom] {
      if (auto self = weak.lock()) {
        self->zoom_ = zoom;
        self->applySurface();
      }
    });
  }

  void startDelivery() {
    withWorker([](FrameDecodeWorker& worker) { worker.start(); });
    post(&ScreencastCore::startScreencast);
  }

  void stopDelivery() {
    withWorker([](FrameDecodeWorker& worker) { worker.stop(); });
    post(&ScreencastCore::stopScreencast);
  }

  void stopScreencastNow() { session_->send("Page.stopScreencast"); }

  // Worker thread: hop to the runner, where the frame bookkeeping lives.
  void onStill(std::uint64_t sequence) {
    std::weak_ptr<ScreencastCore> weak = weak_from_this();
    runner_->post([weak, sequence] {
      if (auto self = weak.lock()) self->requestLosslessFrame(sequence);
    });
  }

  FrameSourceStats stats() const {
    FrameSourceStats stats;
    stats.framesReceived = framesReceived_.load();
    stats.losslessRequested = losslessRequests_.load();
    std::lock_guard lock(workerMutex_);
    if (worker_) {
      const frames::DecodeStats decode = worker_->stats();
      stats.framesDecoded = decode.decoded;
      stats.framesPublished = decode.published;
      stats.losslessPublished = decode.publishedLossless;
      stats.decodeTime = decode.decodeTime;
    }
    return stats;
  }

 private:
  template <typename Action>
  void withWorker(Action action) const {
    std::lock_guard lock(workerMutex_);
    if (worker_) action(*worker_);
  }

  void onScreencastFrame(const Json& params) {
    // Chromium sends at most a few frames ahead of our acks: answer at once, whatever happens
    // to the frame, or the stream stalls.
    if (auto ack = params.find("sessionId"); ack != params.end()) {
      session_->send("Page.screencastFrameAck", Json{{"sessionId", *ack}});
    }
    auto data = params.find("data");
    if (data == params.end() || !data->is_string()) return;
    ++framesReceived_;
    if (!screencasting_) return;
    // Page.captureScreenshot makes the compositor draw once more, and the screencast sends that
    // frame too: byte for byte the frame before. Treating it as news would take another lossless
    // frame, which makes another such frame, for ever. Identical data shows nothing new anyway.
    const std::string& encoded = data->get_ref<const std::string&>();
    if (encoded == lastScreencastData_) return;
    // Frames are encoded in parallel and can arrive out of order: a large one (the first after a
    // resize, say) after smaller ones drawn later. Arrival order would leave the older picture
    // on screen, and a still page sends nothing to replace it.
    const double drawn = params.value("metadata", Json::object()).value("monotonicTimestamp", 0.0);
    if (drawn < lastScreencastDrawn_) return;
    lastScreencastDrawn_ = drawn;
    lastScreencastData_ = encoded;
    latestLossySequence_ = lossySequence(++frameNumber_);
    EncodedFrame frame{FrameKind::kScreencastJpeg, encoded, latestLossySequence_};
    withWorker([&frame](FrameDecodeWorker& worker) { worker.submit(std::move(frame)); });
  }

  void requestLosslessFrame(std::uint64_t sequence) {
    if (!screencasting_ || sequence != latestLossySequence_) return;
    // A capture draws the page at the emulated density, which a zoom makes differ from the
    // screen's. For the length of such a capture the browser maps input positions by the wrong
    // factor, and afterwards the page may get no animation frames until the next input. Zoomed
    // pages therefore show the screencast's frames alone.
    if (zoom_.factor != 1) return;
    // A capture started now would put back the metrics being replaced (see sendCapture); the
    // change ends with a capture of its own.
    if (surfaceChanging_) return;
    ++losslessRequests_;
    sendCapture(sequence, std::chrono::steady_clock::now() + kActivePageRetryTime,
                kActivePageAttempts);
  }

  // When a capture ends, the browser sets the device metrics back to what they were when it
  // began, so an override sent meanwhile is lost (the page reverts to its old size and density)
  // by the time the capture answers. The surface is then applied again. Waiting for captures
  // instead would leave the surface stuck behind one that never answers (one cut short by a
  // navigation, say). Like sendToActivePage, a capture that finds no active page is tried again.
  void sendCapture(std::uint64_t sequence, std::chrono::steady_clock::time_point deadline,
                   int attemptsLeft) {
    // The viewport as composited, at the emulated scale: the same pixels as the screencast.
    Json params{{"format", "png"},
                {"fromSurface", true},
                {"captureBeyondViewport", false},
                {"optimizeForSpeed", true}};
    std::weak_ptr<ScreencastCore> weak = weak_from_this();
    session_->send("Page.captureScreenshot", std::move(params),
                   [weak, sequence, generation = surfaceGeneration_, deadline,
                    attemptsLeft](base::Result<Json> reply) {
                     auto self = weak.lock();
                     if (!self) return;
                     if (generation != self->surfaceGeneration_) return self->applySurface();
                     const bool wanted =
                         self->screencasting_ && sequence == self->latestLossySequence_;
                     if (!wanted) return;
                     if (reply) return self->onLosslessFrame(sequence, *reply);
                     if (reply.error().code == base::ErrorCode::kClosed || attemptsLeft <= 1 ||
                         std::chrono::steady_clock::now() >= deadline) {
                       return;
                     }
                     self->sendCapture(sequence, deadline, attemptsLeft - 1);
                   });
  }

  // While a navigation swaps the page's frame, commands that need it fail ("Not attached to an
  // active page") for some tens of milliseconds. They are sent again, each retry paced by the
  // round trip, for as long as `wanted` holds and within bounds.
  using Wanted = std::function<bool(ScreencastCore&)>;
  using OnResult = std::function<void(ScreencastCore&, const Json&)>;
  void sendToActivePage(const std::string& method, Json params, Wanted wanted,
                        OnResult onResult = {}) {
    const auto deadline = std::chrono::steady_clock::now() + kActivePageRetryTime;
    sendAttempt(method, std::move(params), std::move(wanted), std::move(onResult), deadline,
                kActivePageAttempts);
  }

  void sendAttempt(const std::string& method, Json params, Wanted wanted, OnResult onResult,
                   std::chrono::steady_clock::time_point deadline, int attemptsLeft) {
    std::weak_ptr<ScreencastCore> weak = weak_from_this();
    Json retryParams = params;
    session_->send(
        method, std::move(params),
        [weak, method, retryParams = std::move(retryParams), wanted = std::move(wanted),
         onResult = std::move(onResult), deadline, attemptsLeft](base::Result<Json> reply) mutable {
          auto self = weak.lock();
          if (!self || !wanted(*self)) return;
          if (reply) {
            if (onResult) onResult(*self, *reply);
            return;
          }
          if (reply.error().code == base::ErrorCode::kClosed || attemptsLeft <= 1 ||
              std::chrono::steady_clock::now() >= deadline) {
            return;
          }
          self->sendAttempt(method, std::move(retryParams), std::move(wanted), std::move(onResult),
                            deadline, attemptsLeft - 1);
        });
  }

  void onLosslessFrame(std::uint64_t sequence, const Json& result) {
    // A screencast frame that came meanwhile shows a newer page than this screenshot.
    if (!screencasting_ || sequence != latestLossySequence_) return;
    auto data = result.find("data");
    if (data == result.end() || !data->is_string()) return;
    EncodedFrame frame{FrameKind::kLosslessPng, data->get<std::string>(),
                       losslessSequence(sequence), limits_.first, limits_.second};
    withWorker([&frame](FrameDecodeWorker& worker) { worker.submit(std::move(frame)); });
  }

  void startScreencast() {
    screencasting_ = true;
    lastScreencastData_.clear();
    const std::uint64_t generation = ++screencastGeneration_;
    Json params{{"format", "jpeg"}, {"quality", options_.jpegQuality}, {"everyNthFrame", 1}};
    if (surface_) {
      // Chromium only ever scales frames down to fit these, so they select the physical size.
      params["maxWidth"] = surface_->physicalWidth();
      params["maxHeight"] = surface_->physicalHeight();
      limits_ = {surface_->physicalWidth(), surface_->physicalHeight()};
    }
    sendToActivePage("Page.startScreencast", std::move(params), [generation](ScreencastCore& self) {
      return self.screencasting_ && self.screencastGeneration_ == generation;
    });
  }

  void stopScreencast() {
    if (!screencasting_) return;
    screencasting_ = false;
    ++screencastGeneration_;
    session_->send("Page.stopScreencast");
  }

  void applySurface() {
    if (!surface_) return;
    if (!lookupsDone_) {
      lookUpScreenAndWindow();
      return;
    }
    const Surface& surface = *surface_;
    // The page's size in CSS pixels and their density under the zoom; the physical size stays.
    const int width = std::max(1, static_cast<int>(std::lround(zoom_.toCss(surface.width))));
    const int height = std::max(1, static_cast<int>(std::lround(zoom_.toCss(surface.height))));
    const double deviceScale = zoom_.deviceScale(surface.scale);
    // The screencast captures the compositor surface at the screen's pixel density, not the
    // emulated one, so the headless screen gets the surface's scale. The zoom changes the
    // emulated density alone: changing the screen's density takes effect late and unevenly (the
    // page, its hit testing and the frames can each keep the old one for a while), whereas the
    // metrics override applies at once. While zoomed, frames therefore have the page's CSS size
    // at the screen's density and the surface draws them scaled. One step after the other: the
    // screen and the window change asynchronously in the browser, and their late effect can undo
    // a metrics override that overtook them.
    std::vector<std::pair<std::string, Json>> steps;
    if (screenId_) {
      const Json screen{{"screenId", *screenId_},
                        {"devicePixelRatio", surface.scale},
                        {"width", std::lround(std::max(width, 1920) * surface.scale)},
                        {"height", std::lround(std::max(height, 1080) * surface.scale)}};
      if (screen != lastScreen_) {
        lastScreen_ = screen;
        steps.emplace_back("Emulation.updateScreen", screen);
      }
    }
    if (windowId_) {
      // Never smaller than the surface: a window a deep zoom makes tiny is enlarged again by the
      // browser later, and that late change drops the metrics override.
      const Json contents{{"windowId", *windowId_},
                          {"width", std::max(width, surface.width)},
                          {"height", std::max(height, surface.height)}};
      if (contents != lastContents_) {
        lastContents_ = contents;
        steps.emplace_back("Browser.setContentsSize", contents);
      }
    }
    const Json metrics{{"width", width},
                       {"height", height},
                       {"deviceScaleFactor", deviceScale},
                       {"mobile", false}};
    steps.emplace_back("Emulation.setDeviceMetricsOverride", metrics);
    surfaceChanging_ = true;
    sendInTurn(std::move(steps), ++surfaceGeneration_, metrics, kMetricsChecks);
    if (screencasting_ &&
        limits_ != std::make_pair(surface.physicalWidth(), surface.physicalHeight())) {
      // The frame size limits are fixed when the screencast starts; a zoom keeps them.
      session_->send("Page.stopScreencast");
      startScreencast();
    }
  }

  // The page has its new size. A still page may then send no screencast frame at that size
  // (the compositor can sit idle after the screen's density changed), so one frame is captured
  // outright; it also makes the compositor draw, which wakes the screencast.
  void settleFrame() {
    surfaceChanging_ = false;
    if (!screencasting_) return;
    if (zoom_.factor != 1) {
      // No capture while zoomed (see requestLosslessFrame). A running screencast can lose the
      // frame drawn at a new size, and then send nothing more from a still page; a new one
      // starts from the size as it now is and sends the page as it is.
      session_->send("Page.stopScreencast");
      startScreencast();
      return;
    }
    latestLossySequence_ = lossySequence(++frameNumber_);
    requestLosslessFrame(latestLossySequence_);
  }

  // Sends each step once the one before has been answered; a newer surface stops the rest.
  // Then checks that the page has the size of the metrics, and sets them again if a late
  // change of the screen or window undid them.
  void sendInTurn(std::vector<std::pair<std::string, Json>> steps, std::uint64_t generation,
                  Json metrics, int checksLeft) {
    if (generation != surfaceGeneration_) return;
    std::weak_ptr<ScreencastCore> weak = weak_from_this();
    if (steps.empty()) {
      if (checksLeft <= 0) return settleFrame();
      session_->send("Page.getLayoutMetrics", Json::object(),
                     [weak, generation, metrics, checksLeft](base::Result<Json> reply) {
                       auto self = weak.lock();
                       if (!self || generation != self->surfaceGeneration_) return;
                       if (!reply) return self->settleFrame();
                       const Json viewport = reply->value("cssLayoutViewport", Json::object());
                       // The layout viewport is the metrics' size less any scrollbars.
                       const auto fits = [](int client, int size) {
                         return client <= size && client + kScrollbarAllowance >= size;
                       };
                       if (fits(viewport.value("clientWidth", 0), metrics.value("width", 0)) &&
                           fits(viewport.value("clientHeight", 0), metrics.value("height", 0))) {
                         return self->settleFrame();
                       }
                       self->sendInTurn({{"Emulation.setDeviceMetricsOverride", metrics}},
                                        generation, metrics, checksLeft - 1);
                     });
      return;
    }
    auto [method, params] = std::move(steps.front());
    steps.erase(steps.begin());
    session_->send(method, std::move(params),
                   [weak, steps = std::move(steps), generation, metrics = std::move(metrics),
                    checksLeft](base::Result<Json>) mutable {
                     if (auto self = weak.lock()) {
                       self->sendInTurn(std::move(steps), generation, std::move(metrics),
                                        checksLeft);
                     }
                   });
  }

  // Screen and window ids for applySurface. Either may be missing (a headful browser has no
  // adjustable screen); the surface is then applied with what there is.
  void lookUpScreenAndWindow() {
    if (lookupsPending_ > 0) return;
    lookupsPending_ = 2;
    std::weak_ptr<ScreencastCore> weak = weak_from_this();
    session_->send("Emulation.getScreenInfos", Json::object(), [weak](base::Result<Json> reply) {
      auto self = weak.lock();
      if (!self) return;
      if (reply) self->screenId_ = primaryScreenId(*reply);
      self->lookupDone();
    });
    session_->send("Browser.getWindowForTarget", Json::object(), [weak](base::Result<Json> reply) {
      auto self = weak.lock();
      if (!self) return;
      if (reply) {
        auto id = reply->find("windowId");
        if (id != reply->end() && id->is_number_integer()) {
          self->windowId_ = id->get<std::int64_t>();
        }
      }
      self->lookupDone();
    });
  }

  void lookupDone() {
    if (--lookupsPending_ > 0) return;
    lookupsDone_ = true;
    applySurface();
  }

  static std::optional<std::string> primaryScreenId(const Json& result) {
    auto screens = result.find("screenInfos");
    if (screens == result.end() || !screens->is_array()) return std::nullopt;
    std::optional<std::string> id;
    for (const Json& screen : *screens) {
      auto screenId = screen.find("id");
      if (screenId == screen.end() || !screenId->is_string()) continue;
      if (!id || screen.value("isPrimary", false)) id = screenId->get<std::string>();
      if (screen.value("isPrimary", false)) break;
    }
    return id;
  }

  const std::shared_ptr<DevToolsSession> session_;
  const std::shared_ptr<base::TaskRunner> runner_;
  const ScreencastOptions options_;

  mutable std::mutex workerMutex_;
  std::unique_ptr<FrameDecodeWorker> worker_;
  std::atomic<std::uint64_t> framesReceived_{0};
  std::atomic<std::uint64_t> losslessRequests_{0};

  // Runner only.
  std::optional<Surface> surface_;
  PageZoom zoom_;
  Json lastScreen_;                      // the headless screen as last set
  Json lastContents_;                    // the window's contents size as last set
  std::uint64_t surfaceGeneration_ = 0;  // bumped by every applySurface
  bool surfaceChanging_ = false;         // from applySurface's first step until settleFrame
  std::pair<int, int> limits_;           // the running screencast's frame size limits
  bool screencasting_ = false;
  std::uint64_t screencastGeneration_ = 0;  // bumped by every start and stop
  std::uint64_t frameNumber_ = 0;
  std::uint64_t latestLossySequence_ = 0;
  std::string lastScreencastData_;
  double lastScreencastDrawn_ = 0;  // the newest shown screencast frame's monotonicTimestamp
  int lookupsPending_ = 0;
  bool lookupsDone_ = false;
  std::optional<std::string> screenId_;
  std::optional<std::int64_t> windowId_;
};

class ScreencastSource : public FrameSource {
 public:
  ScreencastSource(std::shared_ptr<DevToolsSession> session, texture::TextureRegistry& registry,
                   std::int64_t textureId, ScreencastOptions options)
      : core_(std::make_shared<ScreencastCore>(std::move(session), options)) {
    std::weak_ptr<ScreencastCore> weak = core_;
    FrameDecodeWorker::Options workerOptions;
    workerOptions.stillDelay = options.stillDelay;
    core_->attach(std::make_unique<FrameDecodeWorker>(
        registry, textureId,
        [weak](std::uint64_t sequence) {
          if (auto core = weak.lock()) core->onStill(sequence);
        },
        std::move(workerOptions)));
    core_->subscribe();
  }

  ~ScreencastSource() override {
    // Posted work dies with the core, so stop the screencast directly; it is harmless if the
    // screencast never started.
    core_->stopDelivery();
    core_->stopScreencastNow();
    core_->shutdown();
  }

  void setSurface(double width, double height, double scale) override {
    if (const auto accepted = acceptedSurface(width, height, scale)) {
      core_->setSurface(*accepted);
    }
  }

  void setZoom(double factor) override { core_->setZoom(PageZoom::clamped(factor)); }

  void start() override { core_->startDelivery(); }
  void stop() override { core_->stopDelivery(); }
  std::string name() const override { return "screencast"; }
  FrameSourceStats stats() const override { return core_->stats(); }

 private:
  std::shared_ptr<ScreencastCore> core_;
};

}  // namespace

std::unique_ptr<FrameSource> makeScreencastSource(std::shared_ptr<DevToolsSession> session,
                                                  texture::TextureRegistry& registry,
                                                  std::int64_t textureId,
                                                  ScreencastOptions options) {
  return std::make_unique<ScreencastSource>(std::move(session), registry, textureId, options);
}

}  // namespace host
