#pragma once

// The thread that turns encoded frames into texture frames. It holds at most one frame waiting
// (a newer one replaces it), so a slow decode never builds a backlog, and it notices when the
// page has gone still so that the caller can fetch one lossless frame.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/frames/decoded_image.h"
#include "host/frames/encoded_frame.h"
#include "host/frames/jpeg_decoder.h"
#include "texture/texture_registry.h"

namespace host::frames {

struct DecodeStats {
  std::uint64_t accepted = 0;        // frames taken by submit()
  std::uint64_t superseded = 0;      // dropped unseen: newer frame came, or older than shown
  std::uint64_t decoded = 0;         // frames run through the decoder
  std::uint64_t decodeFailures = 0;  // corrupt data, or a lossless frame of the wrong size
  std::uint64_t published = 0;
  std::uint64_t publishedLossless = 0;  // of those, lossless frames
  std::uint64_t stillNotices = 0;
  std::uint64_t stillMisses = 0;            // notices that no lossless frame followed in time
  std::chrono::microseconds decodeTime{0};  // base64 + image decoding of every decoded frame
};

class FrameDecodeWorker {
 public:
  using Decoder = std::function<std::optional<DecodedImage>(const EncodedFrame&)>;
  // Runs on the worker thread with the sequence of the lossy frame that is now on screen.
  using StillHandler = std::function<void(std::uint64_t sequence)>;

  struct Options {
    // No new lossy frame for this long counts as still.
    std::chrono::milliseconds stillDelay{200};
    // Empty: base64, then JPEG or PNG by kind.
    Decoder decoder;
    // A notice that no lossless frame followed before the next lossy one was wasted: the page
    // was not still, only slow (a loaded machine, a large surface), and fetching lossless frames
    // makes it slower. The delay doubles after each such miss, up to this, and returns to
    // stillDelay once a lossless frame arrives in time.
    std::chrono::milliseconds maxStillDelay{1600};
  };

  FrameDecodeWorker(texture::TextureRegistry& registry, std::int64_t textureId,
                    StillHandler onStill, Options options);
  ~FrameDecodeWorker();  // stops and joins
  FrameDecodeWorker(const FrameDecodeWorker&) = delete;
  FrameDecodeWorker& operator=(const FrameDecodeWorker&) = delete;

  // Frames are accepted between start() and stop(); the worker begins stopped.
  void start();
  // When it returns nothing more is published and no still notice runs (a decode in progress
  // is discarded) until start().
  void stop();
  // Any thread. False when stopped or when a frame with an equal or higher sequence came
  // before; otherwise it replaces any frame still waiting.
  bool submit(EncodedFrame frame);

  DecodeStats stats() const;
  // The stillness wait currently in force.
  std::chrono::milliseconds stillDelay() const;

 private:
  struct Job {
    EncodedFrame frame;
    std::uint64_t epoch = 0;
  };

  void run();
  std::optional<DecodedImage> decode(const EncodedFrame& frame);
  void publish(const Job& job, std::optional<DecodedImage> image);
  void noticeStill(std::uint64_t sequence, std::uint64_t epoch);
  bool isCurrent(std::uint64_t epoch) const;  // requires mutex_

  texture::TextureRegistry& registry_;
  const std::int64_t textureId_;
  const StillHandler onStill_;
  const Options options_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool active_ = false;
  bool shuttingDown_ = false;
  std::uint64_t epoch_ = 0;  // bumped by stop(): work begun before it is discarded
  std::optional<Job> waiting_;
  std::uint64_t newestSequence_ = 0;
  std::uint64_t publishedSequence_ = 0;
  int publishedWidth_ = 0;  // written by the worker thread only
  int publishedHeight_ = 0;
  std::optional<std::uint64_t> stillCandidate_;  // lossy frame whose stillness is awaited
  std::chrono::steady_clock::time_point stillDeadline_;
  std::chrono::milliseconds stillDelay_;
  std::optional<std::uint64_t> noticed_;  // lossy frame whose notice awaits its lossless frame
  DecodeStats stats_;

  // Used by the worker thread only.
  std::vector<std::uint8_t> takeFreeBuffer();
  JpegDecoder jpeg_;
  std::vector<std::uint8_t> encodedBytes_;
  // Pixel buffers published lately. Once nobody else holds one, the next frame is decoded into
  // it: fresh multi-megabyte buffers cost page faults and zeroing on every frame.
  std::vector<std::shared_ptr<std::vector<std::uint8_t>>> publishedBuffers_;

  // Held while publishing or running the still handler, so stop() can wait them out.
  std::mutex deliveryMutex_;
  std::thread thread_;
};

}  // namespace host::frames
