#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace host {

// Splits the browser's byte stream into NUL-terminated messages, however the reads cut it.
// A message longer than maxMessageBytes is skipped up to its terminator instead of growing
// the buffer without bound.
class MessageFramer {
 public:
  using MessageHandler = std::function<void(std::string_view message)>;
  using OversizeHandler = std::function<void(std::size_t limit)>;

  MessageFramer(std::size_t maxMessageBytes, MessageHandler onMessage, OversizeHandler onOversize);

  // Calls onMessage for every message completed by these bytes, in order. Empty messages
  // (two terminators in a row) are ignored.
  void append(const char* data, std::size_t size);

  // Bytes of an unterminated message held so far.
  std::size_t bufferedBytes() const { return partial_.size(); }

 private:
  std::size_t maxMessageBytes_;
  MessageHandler onMessage_;
  OversizeHandler onOversize_;
  std::string partial_;
  bool skipping_ = false;  // inside an oversized message, dropping bytes until its terminator
};

}  // namespace host
