// Size reports: after the first frame and after every size change, each waiting for ready and
// sending the size and device pixel ratio of the moment it resumes.

#include <QTest>

#include "messaging/errors.h"
#include "surface_fixture.h"

namespace surface_testing {
namespace {

using messaging::MethodResult;
using messaging::Value;
using testing_support::drainEvents;
using testing_support::errorAs;
using testing_support::runUntil;

class SurfaceSize : public SurfaceFixture {
 protected:
  double ratio() const { return surface->devicePixelRatioF(); }
  Value sizeOf(double width, double height) const { return listOf({width, height, ratio()}); }

  void expectSizes(const std::vector<Value>& expected) {
    EXPECT_TRUE(runUntil([&] { return commandsNamed("setSize").size() >= expected.size(); }));
    drainEvents();
    const auto sizes = commandsNamed("setSize");
    ASSERT_EQ(sizes.size(), expected.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_TRUE(sameValue(sizes[i].arguments, expected[i]))
          << i << ": " << sizes[i].arguments << " instead of " << expected[i];
    }
  }
};

TEST_F(SurfaceSize, TheFirstFrameReportsTheSizeAndRatio) {
  initializeController();
  showSurface({800, 600});
  expectSizes({sizeOf(800, 600)});
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

TEST_F(SurfaceSize, ReportsStartedBeforeReadyAllSendTheSizeOfTheirMoment) {
  host.hold("initialize");
  (void)controller.initialize();
  showSurface({300, 200});
  for (QSize size : {QSize(310, 200), QSize(320, 210), QSize(330, 240)}) {
    surface->resize(size);
    drainEvents();
  }
  EXPECT_TRUE(host.commands().empty());

  ASSERT_TRUE(host.release("initialize"));
  expectSizes({sizeOf(330, 240), sizeOf(330, 240), sizeOf(330, 240), sizeOf(330, 240)});
  EXPECT_FALSE(surface->testAttribute(Qt::WA_SetCursor)) << "not built since initialization";
}

TEST_F(SurfaceSize, OnlyChangesOfSizeAreReported) {
  initializeController();
  showSurface({400, 300});
  expectSizes({sizeOf(400, 300)});

  surface->resize(400, 300);
  build();  // the texture replaces the empty content at the same size
  drainEvents();
  expectSizes({sizeOf(400, 300)});

  surface->resize(401, 300);
  surface->resize(401, 302);
  expectSizes({sizeOf(400, 300), sizeOf(401, 302), sizeOf(401, 302)});
}

// Laid out inside a page, the surface can be squeezed to nothing: that size is sent too.
TEST_F(SurfaceSize, AZeroSizeIsReported) {
  initializeController();
  QWidget page;
  auto* inner = new webview::Webview(controller, &page);
  inner->setGeometry(6, 6, 100, 50);
  page.resize(112, 62);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  drainEvents();
  inner->resize(0, 0);
  expectSizes({sizeOf(100, 50), sizeOf(0, 0)});
}

TEST_F(SurfaceSize, NothingIsSentWhenTheHostRefusesInitialize) {
  host.answerInitializeWith(MethodResult::error("E_CREATE", std::string("no web view")));
  controller.initialize().listen([] {}, [](std::exception_ptr) {});
  showSurface({200, 100});
  surface->resize(210, 100);
  build();
  drainEvents();
  EXPECT_TRUE(host.commands().empty());
  // Both reports end with the host's error, which nobody observes.
  ASSERT_EQ(unhandled.count(), 2u);
  for (const auto& error : unhandled.errors()) {
    EXPECT_NE(errorAs<messaging::PlatformException>(error), nullptr) << async::describe(error);
  }
  EXPECT_FALSE(surface->testAttribute(Qt::WA_SetCursor)) << "the content stays empty";
}

// A stalled controller holds its waiting reports for ever. The app never drops its controller,
// and neither does this test: a dropped one would leave them behind unreachable.
TEST_F(SurfaceSize, NothingIsSentWhenInitializeStalls) {
  static auto* const keptForever = new std::vector<std::unique_ptr<webview::WebviewController>>();
  auto& stalled = *keptForever->emplace_back(std::make_unique<webview::WebviewController>());
  host.answerInitializeWith(MethodResult::success(Value()));
  stalled.initialize().listen([] {}, [](std::exception_ptr) {});
  webview::Webview stalledSurface(stalled);
  stalledSurface.resize(200, 100);
  stalledSurface.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stalledSurface));
  drainEvents();
  stalledSurface.resize(210, 100);
  stalledSurface.build();
  drainEvents();
  EXPECT_TRUE(host.commands().empty());
  EXPECT_EQ(unhandled.count(), 0u) << "the reports wait for ever";
  EXPECT_FALSE(stalledSurface.testAttribute(Qt::WA_SetCursor)) << "the content stays empty";
}

TEST_F(SurfaceSize, AReportBeforeInitializeFailsWithNotInitialized) {
  showSurface({200, 100});
  drainEvents();
  ASSERT_EQ(unhandled.count(), 1u);
  const auto* error = errorAs<messaging::NotInitializedError>(unhandled.errors()[0]);
  ASSERT_NE(error, nullptr) << async::describe(unhandled.errors()[0]);
}

TEST_F(SurfaceSize, ASurfaceGoneWhileWaitingSendsNothing) {
  host.hold("initialize");
  (void)controller.initialize();
  showSurface({200, 100});
  surface.reset();
  ASSERT_TRUE(host.release("initialize"));
  ASSERT_TRUE(runUntil([&] { return controller.value()->initialized(); }));
  drainEvents();
  EXPECT_TRUE(commandsNamed("setSize").empty());
}

}  // namespace
}  // namespace surface_testing
