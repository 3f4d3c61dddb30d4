#pragma once

// The windows that pages open, as the browser UI channel announces them. The browser UI handler
// validates the host's calls and hands them over here; the app shows each as a window of its
// own, tests record.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace portal::browser_ui {

// A view the host made for a window a page opened, ready for a controller on its channels.
// Sizes and positions are logical pixels as the page asked for them, unchecked; nullopt where
// it did not ask.
struct WindowRequest {
  std::int64_t textureId = 0;
  std::int64_t openerTextureId = 0;
  std::string url;
  std::optional<int> width;
  std::optional<int> height;
  std::optional<int> left;  // screen coordinates
  std::optional<int> top;
};

// Runs on the UI thread.
class WindowLayer {
 public:
  virtual ~WindowLayer() = default;

  virtual void windowOpened(WindowRequest request) = 0;
  // The view ended: its window goes for good. An unknown id is no error.
  virtual void windowClosed(std::int64_t textureId) = 0;
  // Called with the texture id when the user asks to close a window (the host decides whether
  // it goes); empty to stop.
  virtual void setWindowCloser(std::function<void(std::int64_t textureId)> close) = 0;
};

}  // namespace portal::browser_ui
