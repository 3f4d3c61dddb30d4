#include "host/devtools/message_framer.h"

#include <cstring>
#include <utility>

namespace host {

namespace {
constexpr std::size_t kRetainedCapacity = 4u << 20;
}  // namespace

MessageFramer::MessageFramer(std::size_t maxMessageBytes, MessageHandler onMessage,
                             OversizeHandler onOversize)
    : maxMessageBytes_(maxMessageBytes),
      onMessage_(std::move(onMessage)),
      onOversize_(std::move(onOversize)) {}

void MessageFramer::append(const char* data, std::size_t size) {
  const char* cursor = data;
  const char* const end = data + size;
  while (cursor < end) {
    const auto* terminator =
        static_cast<const char*>(std::memchr(cursor, '\0', static_cast<std::size_t>(end - cursor)));
    const std::size_t length = static_cast<std::size_t>((terminator ? terminator : end) - cursor);
    if (!skipping_) {
      if (partial_.size() + length > maxMessageBytes_) {
        skipping_ = true;
        std::string().swap(partial_);
        if (onOversize_) onOversize_(maxMessageBytes_);
      } else if (terminator && partial_.empty()) {
        // The whole message is inside this read: hand it over without copying.
        if (length > 0) onMessage_(std::string_view(cursor, length));
      } else {
        partial_.append(cursor, length);
        if (terminator) {
          onMessage_(partial_);
          partial_.clear();
          // Keep a modest buffer for the next message, not the peak of a huge screenshot.
          if (partial_.capacity() > kRetainedCapacity) std::string().swap(partial_);
        }
      }
    }
    if (!terminator) break;
    skipping_ = false;
    cursor = terminator + 1;
  }
}

}  // namespace host
