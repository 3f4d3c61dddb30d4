#include "host/webview/view_surface.h"

#include "host/input/devtools_input_sink.h"

namespace host {

ViewSurface::ViewSurface(ViewContext& view) : view_(view) {}

bool ViewSurface::providerWillServe() const {
  const auto& provider = view_.config.frameProvider;
  return provider && (servedByProvider_ || provider->canClaim());
}

// The provider's frames and input if it serves this view (it serves one view; later views, while
// it is taken, use the screencast), else the screencast and DevTools input.
void ViewSurface::start() {
  if (frames_) frames_->stop();
  frames_.reset();  // gives up the provider's claim, if any, before claiming again
  servedByProvider_ = false;
  if (const auto& provider = view_.config.frameProvider) {
    ProvidedView provided = provider->claim(view_.session, *view_.config.registry, view_.textureId);
    if (provided.frames) {
      frames_ = std::move(provided.frames);
      input_ = std::move(provided.input);
      servedByProvider_ = true;
    }
  }
  if (!frames_) {
    frames_ = makeScreencastSource(view_.session, *view_.config.registry, view_.textureId);
    useSessionInput();
  }
  frames_->start();
}

void ViewSurface::stop() {
  if (frames_) frames_->stop();
}

void ViewSurface::closeFrames() {
  stop();
  frames_.reset();
}

void ViewSurface::useSessionInput() { input_ = std::make_unique<DevToolsInputSink>(view_.session); }

void ViewSurface::setSize(const messaging::Value& arguments) {
  const SurfaceSize size = parseSurfaceSize(arguments);
  size_ = size;  // for a page that replaces this one after a crash
  frames_->setSurface(size.width, size.height, size.scale);
}

void ViewSurface::keepSize(const messaging::Value& arguments) {
  size_ = parseSurfaceSize(arguments);
  // A display's browser starts with the surface's scale factor: it learns of it now rather
  // than start again once the page is back.
  if (servedByProvider_ && frames_) frames_->setSurface(size_->width, size_->height, size_->scale);
}

void ViewSurface::holdFrames(FrameHold reason, bool held) {
  const unsigned before = frameHolds_;
  const auto bit = static_cast<unsigned>(reason);
  frameHolds_ = held ? frameHolds_ | bit : frameHolds_ & ~bit;
  if (frames_ && (before != 0) != (frameHolds_ != 0)) frames_->holdFrames(frameHolds_ != 0);
}

void ViewSurface::releaseFrames() {
  frameHolds_ = 0;
  if (frames_) frames_->holdFrames(false);
}

void ViewSurface::setZoom(double factor) { frames_->setZoom(factor); }

void ViewSurface::restore(double zoomFactor) {
  if (zoomFactor != 1.0) frames_->setZoom(zoomFactor);
  if (size_) frames_->setSurface(size_->width, size_->height, size_->scale);
}

}  // namespace host
