// Drawing: nothing before the surface is built on an initialized controller, then the newest
// frame of its texture, texel for texel.

#include <QPixmap>

#include <QPainter>

#include "surface_fixture.h"
#include "test_frames.h"
#include "webview/src/surface/frame_image.h"

namespace surface_testing {
namespace {

using messaging::Value;
using testing_support::drainEvents;
using testing_support::runUntil;

constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kBlue = 0xff0000ff;
constexpr QRgb kGreen = 0xff00ff00;
constexpr QRgb kWhite = 0xffffffff;

class SurfaceDrawing : public SurfaceFixture {
 protected:
  void publish(const texture::Frame& frame) {
    texture::textureRegistry().publishFrame(host.textureId(), frame);
  }
  QImage drawn() { return surface->grab().toImage(); }
  // Waits until the surface shows `frame` (frames arrive through the event loop).
  std::string awaitFrame(const texture::Frame& frame, int texelSize = 1) {
    std::string difference;
    runUntil([&] {
      difference = differenceFromFrame(drawn(), frame, texelSize);
      return difference.empty();
    });
    return difference;
  }
};

TEST_F(SurfaceDrawing, NothingIsDrawnUntilTheFirstBuildAfterInitialization) {
  showSurface({40, 30});
  publish(solidFrame(40, 30, kRed));
  build();
  drainEvents();
  EXPECT_FALSE(containsColour(drawn(), kRed)) << "controller not initialized";

  initializeController();
  drainEvents();
  EXPECT_FALSE(containsColour(drawn(), kRed)) << "initialized, but not built since";

  build();
  EXPECT_EQ(awaitFrame(solidFrame(40, 30, kRed)), "");
}

TEST_F(SurfaceDrawing, DrawsTheNewestFrameTexelForTexel) {
  initializeController();
  showSurface({40, 30});
  build();
  const auto first = checkerboardFrame(40, 30, kRed, kBlue);
  publish(first);
  EXPECT_EQ(awaitFrame(first), "");

  // Several frames before the UI gets to them: only the newest is drawn.
  publish(solidFrame(40, 30, kWhite));
  const auto newest = checkerboardFrame(40, 30, kGreen, kRed);
  publish(newest);
  EXPECT_EQ(awaitFrame(newest), "");
}

// While the page is away (the browser or its renderer starting again) or stuck, the last frame
// stays, dimmed: what the engine draws meanwhile (a black screen, a blank page) is not shown.
TEST_F(SurfaceDrawing, KeepsTheLastFrameDimmedUntilThePageIsBack) {
  initializeController();
  showSurface({400, 300});
  build();
  const auto page = checkerboardFrame(400, 300, kRed, kBlue);
  publish(page);
  ASSERT_EQ(awaitFrame(page), "");
  // A corner: the notices are in the middle.
  auto dimmedRed = [&] {
    const QImage image = drawn();
    const QColor at(image.pixel(0, 0));
    return at.red() > 100 && at.red() < 200 && at.green() == 0 && at.blue() == 0;
  };

  for (const char* state : {"recovering", "unresponsive", "failed"}) {
    SCOPED_TRACE(state);
    host.sendEvent("browserStateChanged", Value(state));
    ASSERT_TRUE(runUntil(dimmedRed)) << "the last frame, dimmed";
    publish(solidFrame(400, 300, 0xff000000));  // the display while the browser restarts
    drainEvents();
    EXPECT_TRUE(dimmedRed()) << "a frame from meanwhile replaced it";
  }
  host.sendEvent("browserStateChanged", Value("running"));
  const auto back = checkerboardFrame(400, 300, kGreen, kWhite);
  publish(back);
  EXPECT_EQ(awaitFrame(back), "") << "the page's own frames once it is back";

  host.sendEvent("browserStateChanged", Value("recovering"));
  ASSERT_TRUE(runUntil([&] { return !containsColour(drawn(), kWhite); }));
  publish(page);
  drainEvents();
  host.sendEvent("browserStateChanged", Value("running"));
  EXPECT_EQ(awaitFrame(page), "") << "the newest frame at once, with none after it";
}

TEST_F(SurfaceDrawing, KeepsTheLastFrameUntilAGoodNewOneArrives) {
  initializeController();
  showSurface({40, 30});
  build();
  const auto good = checkerboardFrame(40, 30, kRed, kBlue);
  publish(good);
  ASSERT_EQ(awaitFrame(good), "");

  texture::Frame broken = solidFrame(40, 30, kWhite);
  broken.height = 300;  // more rows than the buffer holds
  publish(broken);
  drainEvents();
  EXPECT_EQ(differenceFromFrame(drawn(), good), "");

  build();  // a rebuild keeps the frame too
  drainEvents();
  EXPECT_EQ(differenceFromFrame(drawn(), good), "");
}

// While the host has not caught up with a resize, its frame is stretched over the surface,
// still without smoothing: each texel becomes a block of one colour.
TEST_F(SurfaceDrawing, AFrameOfAnotherSizeIsStretchedWithoutSmoothing) {
  initializeController();
  showSurface({40, 30});
  build();
  const auto half = checkerboardFrame(20, 15, kRed, kBlue);
  publish(half);
  EXPECT_EQ(awaitFrame(half, 2), "");
}

TEST(FrameImage, SharesTheFramesPixelsAndKeepsThemAliveWhileDrawn) {
  auto frame = checkerboardFrame(4, 3, kRed, kBlue);
  const std::weak_ptr<const std::vector<std::uint8_t>> pixels = frame.pixels;
  QImage image = webview::imageOfFrame(frame);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.constBits(), frame.pixels->data()) << "wrapped, not copied";
  EXPECT_EQ(image.bytesPerLine(), frame.stride);
  frame.pixels.reset();

  QImage target(8, 6, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&target);
  webview::drawFrame(painter, image, QSize(8, 6), 2.0);
  painter.end();
  EXPECT_EQ(image.constBits(), pixels.lock()->data()) << "drawing did not detach a copy";

  QImage copy = image;
  image = QImage();
  EXPECT_FALSE(pixels.expired());
  copy = QImage();
  EXPECT_TRUE(pixels.expired()) << "the last image lets the pixels go";
}

TEST(FrameImage, AFrameThatDoesNotHoldItsRowsGivesNoImage) {
  const auto good = solidFrame(4, 3, kRed);
  auto tooShort = good;
  tooShort.height = 4;
  auto narrowStride = good;
  narrowStride.stride = 12;
  auto noPixels = good;
  noPixels.pixels.reset();
  auto empty = good;
  empty.width = 0;
  for (const auto& frame : {tooShort, narrowStride, noPixels, empty}) {
    EXPECT_TRUE(webview::imageOfFrame(frame).isNull());
  }
  EXPECT_FALSE(webview::imageOfFrame(good).isNull());
}

}  // namespace
}  // namespace surface_testing
