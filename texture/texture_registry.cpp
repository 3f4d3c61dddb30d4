/*
 * Keeps the newest frame of each texture in a slot, with one mutex guarding slots and listeners.
 * Publishing fills the slot and notifies, and taking the frame allows the next notification.
 */
#include "texture/texture_registry.h"

namespace texture {

std::int64_t TextureRegistry::registerTexture() {
  std::lock_guard lock(mutex_);
  const std::int64_t id = nextId_++;
  slots_.emplace(id, Slot{});
  return id;
}

void TextureRegistry::unregisterTexture(std::int64_t textureId) {
  std::lock_guard lock(mutex_);
  slots_.erase(textureId);
}

void TextureRegistry::publishFrame(std::int64_t textureId, Frame frame) {
  // Listeners are collected under the lock but called after it is released; one that called
  // takeFrame would otherwise deadlock on the mutex.
  std::vector<std::shared_ptr<FrameListener>> toNotify;
  {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(textureId);
    if (it == slots_.end()) return;
    Slot& slot = it->second;
    frame.serial = slot.nextSerial++;
    slot.frame = std::move(frame);
    // The frame is already stored here. Two publishes without a take give one notification, and
    // the take returns serial 2.
    if (slot.notificationOutstanding) return;
    slot.notificationOutstanding = true;
    for (auto& [token, listener] : listeners_) toNotify.push_back(listener);
  }
  for (auto& listener : toNotify) (*listener)(textureId);
}

std::optional<Frame> TextureRegistry::takeFrame(std::int64_t textureId) {
  std::lock_guard lock(mutex_);
  auto it = slots_.find(textureId);
  if (it == slots_.end()) return std::nullopt;
  // The frame itself stays in the slot, so taking again returns the same one.
  it->second.notificationOutstanding = false;
  return it->second.frame;
}

std::optional<Frame> TextureRegistry::peekFrame(std::int64_t textureId) const {
  std::lock_guard lock(mutex_);
  auto it = slots_.find(textureId);
  if (it == slots_.end()) return std::nullopt;
  return it->second.frame;
}

int TextureRegistry::addFrameListener(FrameListener listener) {
  std::lock_guard lock(mutex_);
  const int token = nextToken_++;
  listeners_.emplace(token, std::make_shared<FrameListener>(std::move(listener)));
  return token;
}

// A publish that has already collected its listeners may still call this one after removal.
void TextureRegistry::removeFrameListener(int token) {
  std::lock_guard lock(mutex_);
  listeners_.erase(token);
}

TextureRegistry& textureRegistry() {
  static TextureRegistry registry;
  return registry;
}

}  // namespace texture
