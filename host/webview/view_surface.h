#pragma once

// The view's texture and what fills it: the frame provider's frames and pointer input when it
// serves this view (it serves one view), else the screencast and DevTools input. Keeps the size
// the UI last gave, for a page that replaces this one.

#include <memory>
#include <optional>

#include "host/frames/frame_source.h"
#include "host/input/input_sink.h"
#include "host/webview/pointer_input.h"
#include "host/webview/view_context.h"

namespace host {

class ViewSurface {
 public:
  explicit ViewSurface(ViewContext& view);

  // Frames of the current session into the view's texture (again for a new page or renderer);
  // the provider's if it will serve the view.
  void start();
  void stop();
  // Gives up the frames, and the provider's claim with them.
  void closeFrames();
  void closeInput() { input_.reset(); }

  bool servedByProvider() const { return servedByProvider_; }
  // Whether the provider will serve the view's next page (it serves it now, or is free).
  bool providerWillServe() const;

  // "setSize".
  void setSize(const messaging::Value& arguments);
  // "setSize" while there is no page to size: for the next one.
  void keepSize(const messaging::Value& arguments);
  void setZoom(double factor);
  // Why the frames keep the last picture (FrameSource::holdFrames): they do while any reason
  // holds them.
  enum class FrameHold : unsigned { dialog = 1, navigation = 2 };
  void holdFrames(FrameHold reason, bool held);
  // A new page: no reason holds them any more.
  void releaseFrames();
  // What a new page or renderer lost: the zoom and the last size.
  void restore(double zoomFactor);

  // Where pointer and key input for the page go; DevTools input for a new session until start().
  InputSink& input() { return *input_; }
  void useSessionInput();

 private:
  ViewContext& view_;
  std::unique_ptr<FrameSource> frames_;
  unsigned frameHolds_ = 0;  // FrameHold bits
  std::unique_ptr<InputSink> input_;
  bool servedByProvider_ = false;  // frames_ and input_ come from the frame provider
  std::optional<SurfaceSize> size_;
};

}  // namespace host
