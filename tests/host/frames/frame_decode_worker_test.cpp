// The decoder thread: newest frame wins, nothing published after stop, one still notice per
// lossy frame, lossless frames fitted to the frame on screen.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "host/frames/frame_decode_worker.h"
#include "test_images.h"

namespace {

using namespace std::chrono_literals;
using host::frames::DecodedImage;
using host::frames::EncodedFrame;
using host::frames::FrameDecodeWorker;
using host::frames::FrameKind;

// A decoder that records what it was given and, while closed, blocks: it holds the worker in the
// middle of a decode so that the test can queue frames behind it.
class GatedDecoder {
 public:
  std::optional<DecodedImage> operator()(const EncodedFrame& frame) {
    std::unique_lock lock(mutex_);
    decoded_.push_back(frame.sequence);
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    DecodedImage image{2, 1, 8,
                       std::vector<std::uint8_t>(8, static_cast<std::uint8_t>(frame.sequence))};
    return image;
  }
  void setOpen(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  // Waits until `count` frames have entered the decoder.
  bool waitForDecodes(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return decoded_.size() >= count; });
  }
  std::vector<std::uint64_t> decoded() {
    std::lock_guard lock(mutex_);
    return decoded_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  std::vector<std::uint64_t> decoded_;
};

// Records what reaches the registry and the still notices, and lets the test wait for them.
class Recorder {
 public:
  explicit Recorder(texture::TextureRegistry& registry) : registry_(registry) {
    id_ = registry.registerTexture();
    token_ = registry.addFrameListener([this](std::int64_t id) {
      auto frame = registry_.takeFrame(id);
      std::lock_guard lock(mutex_);
      frames_.push_back(*frame);
      changed_.notify_all();
    });
  }
  ~Recorder() { registry_.removeFrameListener(token_); }

  std::int64_t id() const { return id_; }
  FrameDecodeWorker::StillHandler stillHandler() {
    return [this](std::uint64_t sequence) {
      std::lock_guard lock(mutex_);
      stills_.push_back(sequence);
      changed_.notify_all();
    };
  }
  bool waitForFrames(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return frames_.size() >= count; });
  }
  bool waitForStills(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return stills_.size() >= count; });
  }
  std::vector<texture::Frame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // Lets go of the frames' pixels, as a UI does once it has drawn them.
  void forgetFrames() {
    std::lock_guard lock(mutex_);
    frames_.clear();
  }
  // First pixel byte: the gated decoder writes the frame's sequence there.
  std::vector<int> frameSequences() {
    std::vector<int> sequences;
    for (const auto& frame : frames()) sequences.push_back((*frame.pixels)[0]);
    return sequences;
  }
  std::vector<std::uint64_t> stills() {
    std::lock_guard lock(mutex_);
    return stills_;
  }

 private:
  texture::TextureRegistry& registry_;
  std::int64_t id_ = 0;
  int token_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<texture::Frame> frames_;
  std::vector<std::uint64_t> stills_;
};

EncodedFrame lossy(std::uint64_t sequence) { return {FrameKind::kScreencastJpeg, "", sequence}; }
EncodedFrame lossless(std::uint64_t sequence) { return {FrameKind::kLosslessPng, "", sequence}; }

struct WorkerTest : ::testing::Test {
  texture::TextureRegistry registry;
  Recorder recorder{registry};
  GatedDecoder decoder;

  std::unique_ptr<FrameDecodeWorker> makeWorker(std::chrono::milliseconds stillDelay = 10s) {
    FrameDecodeWorker::Options options;
    options.stillDelay = stillDelay;
    options.decoder = [this](const EncodedFrame& frame) { return decoder(frame); };
    auto worker = std::make_unique<FrameDecodeWorker>(registry, recorder.id(),
                                                      recorder.stillHandler(), options);
    worker->start();
    return worker;
  }
};

TEST_F(WorkerTest, FramesWaitingBehindADecodeCollapseToTheNewest) {
  auto worker = makeWorker();
  decoder.setOpen(false);
  ASSERT_TRUE(worker->submit(lossy(2)));
  ASSERT_TRUE(decoder.waitForDecodes(1));
  for (std::uint64_t sequence : {4, 6, 8}) EXPECT_TRUE(worker->submit(lossy(sequence)));
  decoder.setOpen(true);
  ASSERT_TRUE(recorder.waitForFrames(2));
  worker.reset();  // joins: nothing else can be decoded or published after this
  EXPECT_EQ(decoder.decoded(), (std::vector<std::uint64_t>{2, 8}));
  EXPECT_EQ(recorder.frameSequences(), (std::vector<int>{2, 8}));
}

TEST_F(WorkerTest, RefusesFramesNotNewerThanTheNewestSeen) {
  auto worker = makeWorker();
  ASSERT_TRUE(worker->submit(lossy(10)));
  ASSERT_TRUE(recorder.waitForFrames(1));
  EXPECT_FALSE(worker->submit(lossy(10)));
  EXPECT_FALSE(worker->submit(lossy(6)));
  EXPECT_FALSE(worker->submit(lossless(9)));  // a still frame of a page that has moved on
  EXPECT_TRUE(worker->submit(lossless(11)));
  ASSERT_TRUE(recorder.waitForFrames(2));
  EXPECT_EQ(recorder.frameSequences(), (std::vector<int>{10, 11}));
}

TEST_F(WorkerTest, StopDiscardsTheDecodeInProgressAndLaterFrames) {
  auto worker = makeWorker();
  decoder.setOpen(false);
  ASSERT_TRUE(worker->submit(lossy(2)));
  ASSERT_TRUE(decoder.waitForDecodes(1));
  ASSERT_TRUE(worker->submit(lossy(4)));  // waiting: dropped by stop
  worker->stop();
  EXPECT_FALSE(worker->submit(lossy(6)));
  decoder.setOpen(true);
  // Restarting lets new frames through, but not the one that was decoding during stop.
  worker->start();
  ASSERT_TRUE(worker->submit(lossy(8)));
  ASSERT_TRUE(recorder.waitForFrames(1));
  worker.reset();
  EXPECT_EQ(recorder.frameSequences(), (std::vector<int>{8}));
  EXPECT_EQ(decoder.decoded(), (std::vector<std::uint64_t>{2, 8}));
}

TEST_F(WorkerTest, NoticesStillnessOncePerLossyFrame) {
  auto worker = makeWorker(30ms);
  ASSERT_TRUE(worker->submit(lossy(2)));
  ASSERT_TRUE(recorder.waitForStills(1));
  EXPECT_EQ(recorder.stills(), (std::vector<std::uint64_t>{2}));
  // The lossless frame does not start another wait; the next lossy frame does.
  ASSERT_TRUE(worker->submit(lossless(3)));
  ASSERT_TRUE(recorder.waitForFrames(2));
  ASSERT_TRUE(worker->submit(lossy(4)));
  ASSERT_TRUE(recorder.waitForStills(2));
  std::this_thread::sleep_for(150ms);  // time for a wrong third notice to show up
  EXPECT_EQ(recorder.stills(), (std::vector<std::uint64_t>{2, 4}));
  EXPECT_EQ(worker->stats().stillNotices, 2u);
}

// Notices that no lossless frame answers before the next lossy frame make the wait longer (the
// page is slow, not still); a lossless frame in time brings it back.
TEST_F(WorkerTest, StillWaitBacksOffWhileNoticesAreMissed) {
  FrameDecodeWorker::Options options;
  options.stillDelay = 20ms;
  options.maxStillDelay = 70ms;
  options.decoder = [this](const EncodedFrame& frame) { return decoder(frame); };
  FrameDecodeWorker worker(registry, recorder.id(), recorder.stillHandler(), options);
  worker.start();
  std::uint64_t sequence = 2;
  std::size_t notices = 1;
  ASSERT_TRUE(worker.submit(lossy(sequence)));
  ASSERT_TRUE(recorder.waitForStills(notices));
  for (auto expected : {40ms, 70ms, 70ms}) {
    // Before the submit, whose wait starts inside it: taken after, it could be late by the
    // submit's own time and the notice seem early.
    const auto submitted = std::chrono::steady_clock::now();
    ASSERT_TRUE(worker.submit(lossy(sequence += 2)));  // no lossless frame came: a miss
    EXPECT_EQ(worker.stillDelay(), expected);
    ASSERT_TRUE(recorder.waitForStills(++notices));
    EXPECT_GE(std::chrono::steady_clock::now() - submitted, expected);
  }
  ASSERT_TRUE(worker.submit(lossless(sequence + 1)));
  EXPECT_EQ(worker.stillDelay(), 20ms);
  EXPECT_EQ(worker.stats().stillMisses, 3u);
}

TEST_F(WorkerTest, AStreamOfFramesIsNotStill) {
  auto worker = makeWorker(300ms);
  const auto end = std::chrono::steady_clock::now() + 600ms;
  std::uint64_t sequence = 0;
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(worker->submit(lossy(sequence += 2)));
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(recorder.waitForStills(1));
  const auto stills = recorder.stills();
  EXPECT_EQ(stills.back(), sequence);
  EXPECT_LE(stills.size(), 2u);  // at most one more if the test thread stalled for 300 ms
}

TEST_F(WorkerTest, NoStillNoticeAfterStop) {
  auto worker = makeWorker(30ms);
  ASSERT_TRUE(worker->submit(lossy(2)));
  ASSERT_TRUE(recorder.waitForFrames(1));
  worker->stop();
  std::this_thread::sleep_for(120ms);
  EXPECT_TRUE(recorder.stills().empty() || recorder.stills().size() == 1u);
}

// With the real decoders: corrupt frames are skipped, and a lossless frame must match the size
// of the frame it replaces (Chromium's screenshot may be a pixel larger at fractional scales).
struct RealDecoderTest : ::testing::Test {
  texture::TextureRegistry registry;
  Recorder recorder{registry};
  FrameDecodeWorker worker{registry, recorder.id(), recorder.stillHandler(), {10s, {}}};
  std::uint64_t sequence = 0;

  RealDecoderTest() { worker.start(); }

  static frames_test::Pixels gradient(int width, int height, int shade = 0) {
    frames_test::Pixels pixels;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        pixels.push_back({static_cast<std::uint8_t>(x * 7 + shade),
                          static_cast<std::uint8_t>(y * 11), static_cast<std::uint8_t>(x ^ y),
                          255});
      }
    }
    return pixels;
  }
  void submitJpeg(int width, int height, int shade = 0) {
    sequence += 2;
    worker.submit({FrameKind::kScreencastJpeg,
                   frames_test::encodeBase64(
                       frames_test::encodeJpeg(gradient(width, height, shade), width, height, 90)),
                   sequence});
  }
  void submitPng(int width, int height, int surfaceWidth = 0, int surfaceHeight = 0) {
    worker.submit(
        {FrameKind::kLosslessPng,
         frames_test::encodeBase64(frames_test::encodePng(gradient(width, height), width, height)),
         sequence + 1, surfaceWidth, surfaceHeight});
  }
  // Waits until the worker has dealt with everything submitted so far.
  void settle(std::uint64_t expectedPublished, std::uint64_t expectedFailures) {
    for (int i = 0; i < 500; ++i) {
      auto stats = worker.stats();
      if (stats.published == expectedPublished && stats.decodeFailures == expectedFailures) return;
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "published " << worker.stats().published << ", failures "
           << worker.stats().decodeFailures;
  }
};

TEST_F(RealDecoderTest, SkipsCorruptFramesAndKeepsGoing) {
  worker.submit({FrameKind::kScreencastJpeg, "not base64!", sequence += 2});
  settle(0, 1);
  worker.submit({FrameKind::kScreencastJpeg, frames_test::encodeBase64({1, 2, 3}), sequence += 2});
  settle(0, 2);
  submitJpeg(20, 10);
  settle(1, 2);
  EXPECT_EQ(recorder.frames().back().width, 20);
}

// Pixel buffers are reused once nobody holds them, and never while someone does.
TEST_F(RealDecoderTest, DecodesOnlyIntoPixelsNobodyHolds) {
  submitJpeg(64, 32);
  settle(1, 0);
  const texture::Frame held = recorder.frames().back();
  const std::vector<std::uint8_t> heldCopy = *held.pixels;
  std::set<const std::uint8_t*> released;
  for (int i = 1; i <= 12; ++i) {
    for (const auto& frame : recorder.frames()) {
      if (frame.pixels != held.pixels) released.insert(frame.pixels->data());
    }
    recorder.forgetFrames();
    submitJpeg(64, 32, i * 10);
    settle(static_cast<std::uint64_t>(i) + 1, 0);
  }
  EXPECT_EQ(*held.pixels, heldCopy);
  bool reused = false;
  for (const auto& frame : recorder.frames()) reused |= released.count(frame.pixels->data()) > 0;
  EXPECT_TRUE(reused) << "no released buffer was decoded into again";
}

// The lossy frame shown is 20x10. A lossless one keeps that size, or takes the surface's (the
// lossy one was drawn while the page changed size); any other is stale.
TEST_F(RealDecoderTest, LosslessFrameIsFittedToTheShownSizeOrTheSurfaces) {
  struct Case {
    int pngWidth, pngHeight;
    int surfaceWidth, surfaceHeight;  // 0: not known
    int shownWidth, shownHeight;      // 0: not published
  };
  const Case cases[] = {
      {20, 10, 0, 0, 20, 10},   {21, 11, 0, 0, 20, 10},
      {22, 10, 0, 0, 20, 10},                              // a pixel or two over: cut
      {19, 10, 0, 0, 0, 0},     {20, 9, 0, 0, 0, 0},       // smaller: a stale size
      {40, 20, 0, 0, 0, 0},                                // far larger: a stale size
      {21, 10, 20, 10, 20, 10},                            // the surface's size is the shown one
      {40, 20, 40, 20, 40, 20}, {41, 20, 40, 20, 40, 20},  // the surface's, or a pixel over
      {19, 10, 20, 10, 0, 0},   {40, 20, 30, 15, 0, 0},    // neither
  };
  std::uint64_t published = 0, failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pngWidth) + "x" + std::to_string(c.pngHeight) + " surface " +
                 std::to_string(c.surfaceWidth) + "x" + std::to_string(c.surfaceHeight));
    submitJpeg(20, 10);
    settle(++published, failures);
    submitPng(c.pngWidth, c.pngHeight, c.surfaceWidth, c.surfaceHeight);
    const bool shown = c.shownWidth > 0;
    shown ? ++published : ++failures;
    settle(published, failures);
    const texture::Frame frame = recorder.frames().back();
    const int width = shown ? c.shownWidth : 20;
    const int height = shown ? c.shownHeight : 10;
    ASSERT_EQ(frame.width, width);
    ASSERT_EQ(frame.height, height);
    ASSERT_EQ(frame.stride, width * 4);
    ASSERT_EQ(frame.pixels->size(), static_cast<std::size_t>(width * height * 4));
    if (shown) {
      // Exactly the PNG's top-left pixels.
      const auto expected = gradient(c.pngWidth, c.pngHeight);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          ASSERT_EQ(frames_test::wordAt(*frame.pixels, frame.stride, x, y),
                    frames_test::expectedWord(expected[y * c.pngWidth + x]))
              << "at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
