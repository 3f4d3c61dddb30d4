/*
 * Brings a surface to a known state for a test and settles it afterwards, by running the event
 * loop until the condition at hand holds.
 */
#include "surface_fixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace surface_testing {

void SurfaceFixture::TearDown() {
  // Goes first, while controller and host still exist, so the drain also runs what its destruction
  // posts.
  surface.reset();
  testing_support::drainEvents();
}

void SurfaceFixture::initializeController() {
  (void)controller.initialize();
  ASSERT_TRUE(testing_support::runUntil([&] { return controller.value()->initialized(); }));
  // The host's events need a listener, so being initialized is not enough.
  ASSERT_TRUE(testing_support::runUntil([&] { return host.isListenedTo(); }));
}

void SurfaceFixture::showSurface(QSize size) {
  surface->resize(size);
  surface->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(surface.get()));
  testing_support::drainEvents();
}

void hoverAt(QWidget* widget, QPoint position) {
  QMouseEvent move(QEvent::MouseMove, QPointF(position), widget->mapToGlobal(QPointF(position)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

messaging::Value listOf(std::initializer_list<messaging::Value> values) {
  return messaging::Value(messaging::List(values));
}

}  // namespace surface_testing
