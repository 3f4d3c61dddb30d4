#include "surface_fixture.h"

#include <QTest>

namespace surface_testing {

void SurfaceFixture::initializeController() {
  (void)controller.initialize();
  ASSERT_TRUE(testing_support::runUntil([&] { return controller.value()->initialized(); }));
  ASSERT_TRUE(testing_support::runUntil([&] { return host.isListenedTo(); }));
}

void SurfaceFixture::showSurface(QSize size) {
  surface->resize(size);
  surface->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(surface.get()));
  testing_support::drainEvents();
}

messaging::Value listOf(std::initializer_list<messaging::Value> values) {
  return messaging::Value(messaging::List(values));
}

}  // namespace surface_testing
