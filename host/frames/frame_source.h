#pragma once

// Where the web view's pixels come from. The host's navigation, events and keyboard never
// depend on which source is in use; the source owns the page's size, scale and frames.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/devtools/connection.h"
#include "texture/texture_registry.h"

namespace host {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The surface is width x height logical pixels on a display with this scale factor: the page
  // lays out at that size, and frames come at width*scale x height*scale physical pixels.
  virtual void setSurface(double width, double height, double scale) = 0;
  // Starts or stops delivering frames to the registry under the texture id.
  virtual void start() = 0;
  virtual void stop() = 0;
  // Short name for logs and benchmarks, e.g. "screencast".
  virtual std::string name() const = 0;
};

// The screencast source: Page.startScreencast on the page's session, frames decoded off the
// host thread, newest wins, every frame acknowledged; a lossless frame once the page is still.
std::unique_ptr<FrameSource> makeScreencastSource(std::shared_ptr<DevToolsSession> session,
                                                  texture::TextureRegistry& registry,
                                                  std::int64_t textureId);

}  // namespace host
