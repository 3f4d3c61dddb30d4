// The cursor over the surface: the mapping of every kind, and the host's cursor events.

#include <QTest>

#include <set>

#include "surface_fixture.h"
#include "webview/src/surface/cursor_shapes.h"

namespace surface_testing {
namespace {

using testing_support::drainEvents;
using testing_support::runUntil;
using webview::CursorKind;

// Casts every index below kCursorKindCount to a kind, so the enum has to run from 0 without gaps.
// The table after the loop pins single shapes, because the loop alone compares qCursorFor with
// cursorShapeFor and would accept a wrong shape that both agree on.
TEST(CursorShapes, EveryKindHasACursor) {
  std::set<Qt::CursorShape> resizeShapes = {Qt::SizeHorCursor,   Qt::SizeVerCursor,
                                            Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                            Qt::SplitHCursor,    Qt::SplitVCursor};
  for (std::size_t i = 0; i < webview::kCursorKindCount; ++i) {
    const auto kind = static_cast<CursorKind>(i);
    const std::string name(webview::cursorName(kind));
    SCOPED_TRACE(name);
    const QCursor cursor = webview::qCursorFor(kind);
    const bool zoom = kind == CursorKind::zoomIn || kind == CursorKind::zoomOut;
    // Compares two booleans, so it fails for a zoom kind without a bitmap and also for another
    // kind that has one.
    EXPECT_EQ(cursor.shape() == Qt::BitmapCursor, zoom);
    if (zoom) {
      EXPECT_FALSE(cursor.pixmap().isNull());
    } else {
      EXPECT_EQ(cursor.shape(), webview::cursorShapeFor(kind));
    }
    // The name picks the kinds here, so a resize kind whose name starts otherwise would slip past
    // this check.
    if (name.starts_with("resize")) {
      EXPECT_TRUE(resizeShapes.contains(cursor.shape()));
    }
  }
  const std::pair<CursorKind, Qt::CursorShape> closest[] = {
      {CursorKind::none, Qt::BlankCursor},
      {CursorKind::basic, Qt::ArrowCursor},
      {CursorKind::click, Qt::PointingHandCursor},
      {CursorKind::text, Qt::IBeamCursor},
      {CursorKind::wait, Qt::WaitCursor},
      {CursorKind::progress, Qt::BusyCursor},
      {CursorKind::forbidden, Qt::ForbiddenCursor},
      {CursorKind::grabbing, Qt::ClosedHandCursor},
      {CursorKind::resizeLeftRight, Qt::SizeHorCursor},
      {CursorKind::resizeRow, Qt::SplitVCursor},
  };
  for (const auto& [kind, shape] : closest) {
    EXPECT_EQ(webview::cursorShapeFor(kind), shape) << webview::cursorName(kind);
  }
  // Both zoom cursors report Qt::BitmapCursor, so their shape cannot tell them apart and the
  // pixels are compared.
  EXPECT_NE(webview::qCursorFor(CursorKind::zoomIn).pixmap().toImage(),
            webview::qCursorFor(CursorKind::zoomOut).pixmap().toImage());
}

class SurfaceCursor : public SurfaceFixture {};

TEST_F(SurfaceCursor, FollowsTheHostsCursorEvents) {
  initializeController();
  showSurface({100, 100});
  build();
  EXPECT_EQ(surface->cursor().shape(), Qt::ArrowCursor) << "the basic arrow until the first event";

  // Each event asks for a shape other than the one shown, so a wait cannot succeed on the cursor
  // left by the step before.
  host.sendEvent("cursorChanged", "click");
  ASSERT_TRUE(runUntil([&] { return surface->cursor().shape() == Qt::PointingHandCursor; }));
  host.sendEvent("cursorChanged", "text");
  ASSERT_TRUE(runUntil([&] { return surface->cursor().shape() == Qt::IBeamCursor; }));
  host.sendEvent("cursorChanged", "zoomIn");
  ASSERT_TRUE(runUntil([&] { return surface->cursor().shape() == Qt::BitmapCursor; }));
}

// The surface reads the controller's value only when it builds; a cursor event rebuilds it,
// even when the kind is the one already shown.
TEST_F(SurfaceCursor, ACursorEventOfTheSameKindRebuildsTheSurface) {
  showSurface({100, 100});
  build();
  initializeController();
  drainEvents();
  // cursor() gives an arrow for a top-level widget without a cursor of its own too, so the shape
  // proves nothing here; Qt sets WA_SetCursor in setCursor().
  EXPECT_FALSE(surface->testAttribute(Qt::WA_SetCursor)) << "still empty: not rebuilt yet";
  hoverAt(surface.get(), QPoint(5, 5));
  drainEvents();
  EXPECT_TRUE(host.commandsNamed("setCursorPos").empty());

  host.sendEvent("cursorChanged", "basic");
  ASSERT_TRUE(runUntil([&] { return surface->testAttribute(Qt::WA_SetCursor); }));
  EXPECT_EQ(surface->cursor().shape(), Qt::ArrowCursor);
  hoverAt(surface.get(), QPoint(6, 6));
  EXPECT_TRUE(runUntil([&] { return host.commandsNamed("setCursorPos").size() == 1; }));
}

TEST_F(SurfaceCursor, NoCursorEventReachesARemovedSurface) {
  initializeController();
  showSurface({100, 100});
  build();
  // Destroys the surface alone: the controller stays alive and subscribed to the host, so the
  // event still arrives and would be passed on to a listener the surface had left behind.
  surface.reset();
  host.sendEvent("cursorChanged", "click");
  drainEvents();  // a dangling listener would show up here, under the sanitizers
  SUCCEED();
}

}  // namespace
}  // namespace surface_testing
