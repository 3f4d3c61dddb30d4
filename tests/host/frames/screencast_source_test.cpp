// The screencast source against real headless Chromium: frame sizes follow the surface, pixels
// match the page, a still page gets one lossless frame and then costs nothing, stop() stops.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "browser_page.h"
#include "host/frames/frame_source.h"
#include "texture/texture_registry.h"

namespace {

using namespace std::chrono_literals;
using frames_test::TestBrowser;

std::uint32_t wordAt(const texture::Frame& frame, int x, int y) {
  std::uint32_t word;
  std::memcpy(&word, frame.pixels->data() + static_cast<std::size_t>(y) * frame.stride + x * 4,
              sizeof word);
  return word;
}

bool near(std::uint32_t word, std::uint32_t expected, int tolerance) {
  for (int shift : {24, 16, 8, 0}) {
    const int a = static_cast<int>((word >> shift) & 0xFF);
    const int b = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

constexpr std::uint32_t kPageColour = 0xFFC81E3C;   // rgb(200, 30, 60)
constexpr std::uint32_t kOtherColour = 0xFF1E78C8;  // rgb(30, 120, 200)

// A solid page with a 1-physical-pixel checkerboard canvas at (100, 100) CSS px, 64x64 CSS px.
const char* const kStillPage = R"html(<!doctype html>
<body style="margin:0;background:rgb(200,30,60)">
<canvas id=c style="position:absolute;left:100px;top:100px;width:64px;height:64px"></canvas>
<script>
  const c = document.getElementById('c'), n = 64 * devicePixelRatio;
  c.width = n; c.height = n;
  const g = c.getContext('2d'), img = g.createImageData(n, n);
  for (let y = 0; y < n; ++y) for (let x = 0; x < n; ++x) {
    const v = (x + y) % 2 ? 0 : 255, i = (y * n + x) * 4;
    img.data[i] = img.data[i + 1] = img.data[i + 2] = v; img.data[i + 3] = 255;
  }
  g.putImageData(img, 0, 0);
</script>)html";

const char* const kAnimatedPage = R"html(<!doctype html>
<style>
  body { margin: 0; background: #fff }
  #box { width: 200px; height: 200px; background: #36c; animation: move 1s linear infinite alternate }
  @keyframes move { from { transform: translateX(0) } to { transform: translateX(500px) } }
</style><div id=box></div>)html";

class ScreencastSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    browser_ = TestBrowser::launch(&error).release();
    if (!browser_) FAIL() << "browser did not start: " << error;
  }
  static void TearDownTestSuite() {
    delete browser_;
    browser_ = nullptr;
  }

  void SetUp() override {
    if (!browser_) GTEST_SKIP() << "no browser";
    textureId_ = registry_.registerTexture();
  }

  void TearDown() override {
    if (source_ && HasFailure()) {
      const auto stats = source_->stats();
      auto frame = registry_.peekFrame(textureId_);
      ADD_FAILURE() << "received " << stats.framesReceived << ", decoded " << stats.framesDecoded
                    << ", published " << stats.framesPublished << ", lossless "
                    << stats.losslessPublished << "; last frame "
                    << (frame ? std::to_string(frame->width) + "x" + std::to_string(frame->height)
                              : "none");
    }
    source_.reset();
    if (session_) browser_->closePage(*session_);
  }

  // Opens the page once the source has sized the blank page (its frames have the physical
  // size), so that the page's script sees the final scale.
  void open(const char* html, double width, double height, double scale) {
    std::string error;
    session_ = browser_->openPage("about:blank", &error);
    ASSERT_TRUE(session_) << error;
    source_ = host::makeScreencastSource(session_, registry_, textureId_);
    source_->setSurface(width, height, scale);
    source_->start();
    const long physicalWidth = std::lround(width * scale);
    ASSERT_TRUE(waitForFrame([&](const texture::Frame& frame) {
      return std::abs(frame.width - physicalWidth) <= 1;
    })) << "the blank page never came at the surface's size";
    navigate(html);
  }

  void navigate(const char* html) {
    auto outcome =
        frames_test::call(*session_, "Page.navigate", {{"url", frames_test::htmlUrl(html)}});
    ASSERT_FALSE(outcome.error) << outcome.error->message;
  }

  // Polls the registry until the newest frame satisfies `accept`.
  std::optional<texture::Frame> waitForFrame(
      const std::function<bool(const texture::Frame&)>& accept,
      std::chrono::seconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto frame = registry_.peekFrame(textureId_); frame && accept(*frame)) return frame;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  static bool checkerboardExact(const texture::Frame& frame, int left, int top, int side) {
    for (int y = top; y < top + side; ++y) {
      for (int x = left; x < left + side; ++x) {
        const std::uint32_t expected = ((x - left) + (y - top)) % 2 ? 0xFF000000u : 0xFFFFFFFFu;
        if (wordAt(frame, x, y) != expected) return false;
      }
    }
    return true;
  }

  static TestBrowser* browser_;
  texture::TextureRegistry registry_;
  std::int64_t textureId_ = 0;
  std::shared_ptr<host::DevToolsSession> session_;
  std::unique_ptr<host::FrameSource> source_;
};

TestBrowser* ScreencastSourceTest::browser_ = nullptr;

struct SurfaceCase {
  double width, height, scale;
  int physicalWidth, physicalHeight;
  // At fractional scales Chromium rounds its surface its own way: 1001x601 at 1.25 comes out
  // 1250x751, not 1251x751.
  int sizeTolerance = 0;
};

void PrintTo(const SurfaceCase& c, std::ostream* out) {
  *out << c.width << "x" << c.height << "@" << c.scale;
}

class ScreencastSurfaceTest : public ScreencastSourceTest,
                              public ::testing::WithParamInterface<SurfaceCase> {};

// The frames have the surface's physical size and the page's colour; once the page is still the
// lossless frame replaces the JPEG: solid areas exact, a 1-pixel checkerboard intact.
TEST_P(ScreencastSurfaceTest, FramesHaveThePhysicalSizeAndTheStillFrameIsLossless) {
  const SurfaceCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(kStillPage, c.width, c.height, c.scale));
  const int board = static_cast<int>(100 * c.scale), side = static_cast<int>(64 * c.scale);
  auto isPage = [&](const texture::Frame& frame) {
    return std::abs(frame.width - c.physicalWidth) <= c.sizeTolerance &&
           std::abs(frame.height - c.physicalHeight) <= c.sizeTolerance &&
           near(wordAt(frame, 10, 10), kPageColour, 8);
  };

  auto first = waitForFrame(isPage);
  ASSERT_TRUE(first) << "no frame of " << c.physicalWidth << "x" << c.physicalHeight;
  EXPECT_EQ(first->stride, first->width * 4);
  EXPECT_TRUE(near(wordAt(*first, first->width - 5, first->height - 5), kPageColour, 8));

  // The lossless frame keeps the size of the frames before it.
  auto lossless = waitForFrame([&](const texture::Frame& frame) {
    return frame.width == first->width && frame.height == first->height && isPage(frame) &&
           checkerboardExact(frame, board, board, side);
  });
  ASSERT_TRUE(lossless) << "the still page never got its lossless frame";
  EXPECT_EQ(wordAt(*lossless, 10, 10), kPageColour);
  EXPECT_EQ(wordAt(*lossless, lossless->width - 1, lossless->height - 1), kPageColour);
  EXPECT_EQ(wordAt(*lossless, board - 1, board - 1), kPageColour);
  EXPECT_EQ(wordAt(*lossless, board + side, board + side), kPageColour);
  // A JPEG cannot carry the checkerboard: the first frame proves the check tells them apart.
  if (first->serial != lossless->serial) {
    EXPECT_FALSE(checkerboardExact(*first, board, board, side));
  }
}

INSTANTIATE_TEST_SUITE_P(Surfaces, ScreencastSurfaceTest,
                         ::testing::Values(SurfaceCase{800, 600, 1, 800, 600},
                                           SurfaceCase{800, 600, 2, 1600, 1200},
                                           SurfaceCase{1001, 601, 1.25, 1251, 751, 1}),
                         [](const auto& info) {
                           return "Scale" +
                                  std::to_string(static_cast<int>(info.param.scale * 100));
                         });

// Chromium sends screencast frames only when the page changes: after the one lossless frame a
// static page costs no frames, and a change starts the cycle again.
TEST_F(ScreencastSourceTest, StaticPageStopsProducingFramesUntilItChanges) {
  ASSERT_NO_FATAL_FAILURE(open(kStillPage, 800, 600, 1));
  ASSERT_TRUE(
      waitForFrame([](const texture::Frame& f) { return wordAt(f, 10, 10) == kPageColour; }));
  // Let any trailing frame of the load arrive and be followed by its own lossless frame.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(
      waitForFrame([](const texture::Frame& f) { return wordAt(f, 10, 10) == kPageColour; }));
  const host::FrameSourceStats settled = source_->stats();
  const std::uint64_t serial = registry_.peekFrame(textureId_)->serial;
  EXPECT_GE(settled.losslessPublished, 1u);

  std::this_thread::sleep_for(1500ms);
  const host::FrameSourceStats later = source_->stats();
  EXPECT_EQ(later.framesReceived, settled.framesReceived);
  EXPECT_EQ(later.losslessRequested, settled.losslessRequested);
  EXPECT_EQ(registry_.peekFrame(textureId_)->serial, serial);

  frames_test::evaluate(*session_, "document.body.style.background = 'rgb(30,120,200)'");
  ASSERT_TRUE(waitForFrame([](const texture::Frame& f) {
    return wordAt(f, 10, 10) == kOtherColour;
  })) << "the change never reached a lossless frame";
  EXPECT_GT(source_->stats().framesReceived, later.framesReceived);
  EXPECT_GT(source_->stats().losslessPublished, later.losslessPublished);
}

// Every frame is acknowledged: an animation keeps the stream going well past the browser's limit
// of unacknowledged frames.
TEST_F(ScreencastSourceTest, AnimationKeepsFramesFlowing) {
  ASSERT_NO_FATAL_FAILURE(open(kAnimatedPage, 800, 600, 1));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (source_->stats().framesPublished < 12 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GE(source_->stats().framesPublished, 12u);
}

// After stop() nothing reaches the registry even while the page animates; start() resumes.
TEST_F(ScreencastSourceTest, StopEndsPublishingAndStartResumes) {
  ASSERT_NO_FATAL_FAILURE(open(kAnimatedPage, 800, 600, 1));
  ASSERT_TRUE(waitForFrame([](const texture::Frame&) { return true; }));
  source_->stop();
  const std::uint64_t serial = registry_.peekFrame(textureId_)->serial;
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(registry_.peekFrame(textureId_)->serial, serial);

  source_->start();
  EXPECT_TRUE(waitForFrame([&](const texture::Frame& f) { return f.serial > serial; }));
}

// A new surface while running restarts the screencast at the new physical size, fractional
// scales included.
TEST_F(ScreencastSourceTest, ResizingWhileRunningChangesTheFrameSize) {
  ASSERT_NO_FATAL_FAILURE(open(kStillPage, 800, 600, 1));
  ASSERT_TRUE(waitForFrame([](const texture::Frame& f) { return f.width == 800; }));
  source_->setSurface(1000, 500, 1.5);
  auto resized = waitForFrame([](const texture::Frame& f) {
    return f.width == 1500 && f.height == 750 && wordAt(f, 10, 10) == kPageColour;
  });
  EXPECT_TRUE(resized) << "last frame " << registry_.peekFrame(textureId_)->width << "x"
                       << registry_.peekFrame(textureId_)->height;
}

}  // namespace
