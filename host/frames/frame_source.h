#pragma once

// Where the web view's pixels come from. The host's navigation, events and keyboard never
// depend on which source is in use; the source owns the page's size, scale and frames.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/devtools/connection.h"
#include "texture/texture_registry.h"

namespace host {

// Counters since the source was made, for logs and benchmarks.
struct FrameSourceStats {
  std::uint64_t framesReceived = 0;     // encoded frames that came from the browser
  std::uint64_t framesDecoded = 0;      // of those, decoded (the rest were superseded unseen)
  std::uint64_t framesPublished = 0;    // handed to the registry, lossless ones included
  std::uint64_t losslessRequested = 0;  // lossless frames asked for as the page went still
  std::uint64_t losslessPublished = 0;
  std::chrono::microseconds decodeTime{0};  // total over framesDecoded
};

// A surface as FrameSource::setSurface is given it, in whole logical pixels.
struct FrameSurface {
  int width = 0;
  int height = 0;
  double scale = 1;
  int physicalWidth() const { return static_cast<int>(std::lround(width * scale)); }
  int physicalHeight() const { return static_cast<int>(std::lround(height * scale)); }
};
// The request rounded to whole pixels; nothing when a number is not finite or not positive, or
// the frames would be larger than a frame may be.
std::optional<FrameSurface> acceptedSurface(double width, double height, double scale);

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The surface is width x height logical pixels on a display with this scale factor: the page
  // lays out at that size, and frames come at width*scale x height*scale physical pixels.
  virtual void setSurface(double width, double height, double scale) = 0;
  // Page zoom (page_zoom.h): the page lays out smaller or larger within the same surface and
  // frames keep its physical size. Kept across setSurface.
  virtual void setZoom(double factor) = 0;
  // Starts or stops delivering frames to the registry under the texture id.
  virtual void start() = 0;
  virtual void stop() = 0;
  // While held, the page keeps the picture it had: the app asks the user a question for the page
  // and the browser must not be seen drawing its own. A source whose browser draws none ignores
  // it.
  virtual void holdFrames(bool /*held*/) {}
  // Short name for logs and benchmarks, e.g. "screencast".
  virtual std::string name() const = 0;
  // Any thread.
  virtual FrameSourceStats stats() const { return {}; }
};

struct ScreencastOptions {
  int jpegQuality = 90;
  // No new screencast frame for this long and the page counts as still: one lossless frame.
  std::chrono::milliseconds stillDelay{200};
};

// The screencast source: Page.startScreencast on the page's session, frames decoded off the
// host thread, newest wins, every frame acknowledged; a lossless frame once the page is still.
std::unique_ptr<FrameSource> makeScreencastSource(std::shared_ptr<DevToolsSession> session,
                                                  texture::TextureRegistry& registry,
                                                  std::int64_t textureId,
                                                  ScreencastOptions options = {});

}  // namespace host
