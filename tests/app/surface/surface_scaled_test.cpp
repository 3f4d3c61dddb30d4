// The surface on a display scaled by QT_SCALE_FACTOR (run at 1.5 and at 2): the host is told
// the logical size with the ratio, and a frame of the device size is drawn one texel per
// device pixel.

#include <QPixmap>

#include <cmath>
#include <cstdlib>

#include "surface_fixture.h"
#include "test_frames.h"

namespace surface_testing {
namespace {

using testing_support::runUntil;

double expectedRatio() {
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  return scale ? std::atof(scale) : 1.0;
}

class ScaledSurface : public SurfaceFixture {};

TEST_F(ScaledSurface, ReportsTheLogicalSizeWithTheRatio) {
  initializeController();
  showSurface({800, 600});
  ASSERT_EQ(surface->devicePixelRatioF(), expectedRatio()) << "QT_SCALE_FACTOR not applied";
  ASSERT_TRUE(runUntil([&] { return host.commandsNamed("setSize").size() == 1; }));
  EXPECT_TRUE(sameValue(host.commandsNamed("setSize")[0].arguments,
                        listOf({800.0, 600.0, expectedRatio()})))
      << host.commandsNamed("setSize")[0].arguments;
}

TEST_F(ScaledSurface, DrawsOneTexelPerDevicePixel) {
  initializeController();
  showSurface({40, 30});
  build();
  const int width = static_cast<int>(std::lround(40 * expectedRatio()));
  const int height = static_cast<int>(std::lround(30 * expectedRatio()));
  const auto frame = checkerboardFrame(width, height, 0xffff0000, 0xff0000ff);
  texture::textureRegistry().publishFrame(host.textureId(), frame);
  std::string difference;
  runUntil([&] {
    const QPixmap grabbed = surface->grab();
    difference =
        grabbed.size() == QSize(width, height)
            ? differenceFromFrame(grabbed.toImage(), frame)
            : "grabbed " + std::to_string(grabbed.width()) + "x" + std::to_string(grabbed.height());
    return difference.empty();
  });
  EXPECT_EQ(difference, "");
}

}  // namespace
}  // namespace surface_testing
