#include <memory>
#include <string>
#include <utility>

#include "host/frames/frame_source.h"

namespace host {
namespace {

class ScreencastSource : public FrameSource {
 public:
  ScreencastSource(std::shared_ptr<DevToolsSession> session, texture::TextureRegistry& registry,
                   std::int64_t textureId)
      : session_(std::move(session)), registry_(registry), textureId_(textureId) {}

  void setSurface(double, double, double) override {}
  void start() override {}
  void stop() override {}
  std::string name() const override { return "screencast"; }

 private:
  std::shared_ptr<DevToolsSession> session_;
  texture::TextureRegistry& registry_;
  std::int64_t textureId_;
};

}  // namespace

std::unique_ptr<FrameSource> makeScreencastSource(std::shared_ptr<DevToolsSession> session,
                                                  texture::TextureRegistry& registry,
                                                  std::int64_t textureId) {
  return std::make_unique<ScreencastSource>(std::move(session), registry, textureId);
}

}  // namespace host
