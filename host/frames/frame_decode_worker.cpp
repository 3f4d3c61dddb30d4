#include "host/frames/frame_decode_worker.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "host/frames/base64.h"
#include "host/frames/png_decoder.h"

namespace host::frames {
namespace {

constexpr std::size_t kRecycledBuffers = 4;

// A lossless frame replaces the lossy one on screen, so it must keep the frame size, or take the
// surface's. Chromium's screenshot can come out a pixel larger than the screencast at fractional
// scales: cut that off; anything else is a stale size and the lossy frame stays.
bool fitLosslessTo(DecodedImage& image, int shownWidth, int shownHeight) {
  if (shownWidth == 0 || (image.width == shownWidth && image.height == shownHeight)) return true;
  if (image.width < shownWidth || image.height < shownHeight) return false;
  if (image.width > shownWidth + 2 || image.height > shownHeight + 2) return false;
  const int stride = shownWidth * 4;
  for (int row = 1; row < shownHeight; ++row) {
    std::memmove(image.pixels.data() + static_cast<std::size_t>(row) * stride,
                 image.pixels.data() + static_cast<std::size_t>(row) * image.stride, stride);
  }
  image.pixels.resize(static_cast<std::size_t>(stride) * shownHeight);
  image.width = shownWidth;
  image.height = shownHeight;
  image.stride = stride;
  return true;
}

}  // namespace

FrameDecodeWorker::FrameDecodeWorker(texture::TextureRegistry& registry, std::int64_t textureId,
                                     StillHandler onStill, Options options)
    : registry_(registry),
      textureId_(textureId),
      onStill_(std::move(onStill)),
      options_(std::move(options)),
      stillDelay_(options_.stillDelay),
      thread_([this] { run(); }) {}

FrameDecodeWorker::~FrameDecodeWorker() {
  {
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
    active_ = false;
    ++epoch_;
  }
  wake_.notify_one();
  thread_.join();
}

void FrameDecodeWorker::start() {
  std::lock_guard lock(mutex_);
  active_ = true;
}

void FrameDecodeWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    active_ = false;
    ++epoch_;
    if (waiting_) ++stats_.superseded;
    waiting_.reset();
    stillCandidate_.reset();
    noticed_.reset();
  }
  // A delivery that checked the epoch before the bump may still be running: wait for it, unless
  // stop() is called from inside that delivery (a frame listener), which would deadlock.
  if (std::this_thread::get_id() != thread_.get_id()) std::lock_guard wait(deliveryMutex_);
}

bool FrameDecodeWorker::submit(EncodedFrame frame) {
  {
    std::lock_guard lock(mutex_);
    if (!active_ || frame.sequence <= newestSequence_) {
      ++stats_.superseded;
      return false;
    }
    newestSequence_ = frame.sequence;
    ++stats_.accepted;
    if (waiting_) ++stats_.superseded;
    if (frame.kind == FrameKind::kScreencastJpeg) {
      if (noticed_) {
        ++stats_.stillMisses;
        stillDelay_ =
            std::max(options_.stillDelay, std::min(stillDelay_ * 2, options_.maxStillDelay));
        noticed_.reset();
      }
      stillCandidate_ = frame.sequence;
      stillDeadline_ = std::chrono::steady_clock::now() + stillDelay_;
    } else {
      stillCandidate_.reset();
      noticed_.reset();
      stillDelay_ = options_.stillDelay;
    }
    waiting_ = Job{std::move(frame), epoch_};
  }
  wake_.notify_one();
  return true;
}

DecodeStats FrameDecodeWorker::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

std::chrono::milliseconds FrameDecodeWorker::stillDelay() const {
  std::lock_guard lock(mutex_);
  return stillDelay_;
}

bool FrameDecodeWorker::isCurrent(std::uint64_t epoch) const {
  return active_ && !shuttingDown_ && epoch == epoch_;
}

void FrameDecodeWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (shuttingDown_) return;
    if (waiting_) {
      Job job = std::move(*waiting_);
      waiting_.reset();
      lock.unlock();
      const auto started = std::chrono::steady_clock::now();
      std::optional<DecodedImage> image = decode(job.frame);
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - started);
      {
        std::lock_guard statsLock(mutex_);
        ++stats_.decoded;
        stats_.decodeTime += elapsed;
      }
      publish(job, std::move(image));
      lock.lock();
      continue;
    }
    if (stillCandidate_) {
      if (std::chrono::steady_clock::now() >= stillDeadline_) {
        const std::uint64_t sequence = *stillCandidate_;
        const std::uint64_t epoch = epoch_;
        stillCandidate_.reset();
        lock.unlock();
        noticeStill(sequence, epoch);
        lock.lock();
      } else {
        wake_.wait_until(lock, stillDeadline_);
      }
      continue;
    }
    wake_.wait(lock);
  }
}

std::optional<DecodedImage> FrameDecodeWorker::decode(const EncodedFrame& frame) {
  if (options_.decoder) return options_.decoder(frame);
  if (!decodeBase64(frame.base64, encodedBytes_)) return std::nullopt;
  if (frame.kind == FrameKind::kLosslessPng) {
    return decodePng(encodedBytes_.data(), encodedBytes_.size(), takeFreeBuffer());
  }
  return jpeg_.decode(encodedBytes_.data(), encodedBytes_.size(), takeFreeBuffer());
}

std::vector<std::uint8_t> FrameDecodeWorker::takeFreeBuffer() {
  for (auto it = publishedBuffers_.begin(); it != publishedBuffers_.end(); ++it) {
    // Only this list holds it: the registry and the UI have moved on, and nobody can get it back.
    if (it->use_count() == 1) {
      std::vector<std::uint8_t> buffer = std::move(**it);
      publishedBuffers_.erase(it);
      return buffer;
    }
  }
  return {};
}

void FrameDecodeWorker::publish(const Job& job, std::optional<DecodedImage> image) {
  // The published size is written by this thread only, so it can be read without the lock.
  // The surface's size mends a lossy frame drawn while the page was changing size (its frames
  // were scaled to fit the surface at the passing shape): a still page sends no other.
  if (image && job.frame.kind == FrameKind::kLosslessPng &&
      !fitLosslessTo(*image, publishedWidth_, publishedHeight_) &&
      !(job.frame.surfaceWidth > 0 &&
        fitLosslessTo(*image, job.frame.surfaceWidth, job.frame.surfaceHeight))) {
    image.reset();
  }
  std::lock_guard delivery(deliveryMutex_);
  {
    std::lock_guard lock(mutex_);
    if (!isCurrent(job.epoch) || job.frame.sequence <= publishedSequence_) {
      ++stats_.superseded;
      return;
    }
    if (!image) {
      ++stats_.decodeFailures;
      return;
    }
    publishedSequence_ = job.frame.sequence;
    publishedWidth_ = image->width;
    publishedHeight_ = image->height;
    ++stats_.published;
    if (job.frame.kind == FrameKind::kLosslessPng) ++stats_.publishedLossless;
  }
  texture::Frame frame;
  frame.width = image->width;
  frame.height = image->height;
  frame.stride = image->stride;
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::move(image->pixels));
  // Room for the registry's frame, one the UI may still be drawing, and spares.
  if (publishedBuffers_.size() >= kRecycledBuffers)
    publishedBuffers_.erase(publishedBuffers_.begin());
  publishedBuffers_.push_back(pixels);
  frame.pixels = std::move(pixels);
  registry_.publishFrame(textureId_, std::move(frame));
}

void FrameDecodeWorker::noticeStill(std::uint64_t sequence, std::uint64_t epoch) {
  std::lock_guard delivery(deliveryMutex_);
  {
    std::lock_guard lock(mutex_);
    // Only if the frame on screen is the lossy one the notice is about, and no newer one came.
    if (!isCurrent(epoch) || publishedSequence_ != sequence || newestSequence_ != sequence) {
      return;
    }
    noticed_ = sequence;
    ++stats_.stillNotices;
  }
  if (onStill_) onStill_(sequence);
}

}  // namespace host::frames
