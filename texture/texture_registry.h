#pragma once

// Frames that the web view host renders, handed to the UI by texture identifier.
// Publishing is thread-safe and newest-wins: the UI always draws the latest frame and is told
// at most once per texture until it has taken that frame.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace texture {

// One frame: 32-bit pixels, each a native-endian 0xAARRGGBB word with premultiplied alpha (the
// layout of QImage::Format_ARGB32_Premultiplied), rows `stride` bytes apart.
struct Frame {
  int width = 0;   // physical pixels
  int height = 0;  // physical pixels
  int stride = 0;  // bytes per row
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint64_t serial = 0;  // set by the registry, increasing per texture
};

class TextureRegistry {
 public:
  using FrameListener = std::function<void(std::int64_t textureId)>;

  // Identifiers start at 1 and are never reused.
  std::int64_t registerTexture();
  void unregisterTexture(std::int64_t textureId);

  // Any thread. Replaces the texture's frame; notifies listeners (on this thread) unless a
  // notification is still outstanding, i.e. nobody has called takeFrame since the last one.
  void publishFrame(std::int64_t textureId, Frame frame);
  // The newest frame (shares the pixels, copies nothing) and clears the outstanding notification.
  std::optional<Frame> takeFrame(std::int64_t textureId);
  // The newest frame without touching the notification state.
  std::optional<Frame> peekFrame(std::int64_t textureId) const;

  int addFrameListener(FrameListener listener);
  void removeFrameListener(int token);

 private:
  struct Slot {
    std::optional<Frame> frame;
    std::uint64_t nextSerial = 1;
    bool notificationOutstanding = false;
  };
  mutable std::mutex mutex_;
  std::int64_t nextId_ = 1;
  int nextToken_ = 1;
  std::map<std::int64_t, Slot> slots_;
  std::map<int, std::shared_ptr<FrameListener>> listeners_;
};

// The process-wide registry shared by the host and the UI.
TextureRegistry& textureRegistry();

}  // namespace texture
