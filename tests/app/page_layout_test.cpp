// Where the page's layers sit and which of them takes the pointer, at several window sizes.

#include <gtest/gtest.h>

#include "app/page_layout.h"
#include "app/widgets/title_badge.h"
#include "page_fixture.h"

namespace testing_support {
namespace {

struct LayoutCase {
  QSize window;
  bool titleWraps;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.window.width() << "x" << c.window.height();
}

class PageLayoutTest : public PageFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PageLayoutTest, InsetsAndOffsetsStayFixedWhileTheSurfaceFollowsTheWindow) {
  const auto [window, titleWraps] = GetParam();
  openStartedPage(window);
  const int w = window.width();
  const int h = window.height();
  ASSERT_EQ(page->size(), window);

  EXPECT_EQ(part("surface")->geometry(), QRect(6, 6, w - 12, h - 12));
  EXPECT_EQ(part("backButton")->geometry(), QRect(12, 12, 40, 40));
  EXPECT_EQ(part("refreshButton")->geometry(), QRect(w - 52, 12, 40, 40));
  EXPECT_EQ(part("spinner")->geometry(), QRect((w - 35) / 2, (h - 35) / 2, 35, 35));

  auto* badge = part<portal::TitleBadge>("titleBadge");
  const QRect pill = badge->geometry();
  EXPECT_EQ(pill.top(), 12);
  EXPECT_LE(std::abs(2 * pill.left() + pill.width() - w), 1) << "centred across the page";
  EXPECT_LE(pill.width(), w);
  EXPECT_EQ(badge->lineCount() > 1, titleWraps);
  const QSize oneLine = badge->sizeFor(10000);
  if (titleWraps) {
    EXPECT_EQ(pill.width(), w) << "a wrapped title takes the whole width";
    EXPECT_GT(pill.height(), oneLine.height());
  } else {
    EXPECT_EQ(pill.size(), oneLine);
  }
}

TEST_P(PageLayoutTest, OverlaysTakeThePointerOverTheirOwnAreasAndTheSurfaceEverywhereElse) {
  const auto [window, titleWraps] = GetParam();
  openStartedPage(window);
  const int w = window.width();
  const int h = window.height();
  QWidget* surface = part("surface");
  QWidget* badge = part("titleBadge");
  QWidget* spinner = part("spinner");
  const QRect pill = badge->geometry();

  EXPECT_EQ(page->childAt(pill.center()), badge);
  EXPECT_EQ(page->childAt(spinner->geometry().topLeft()), spinner) << "the whole 35 by 35 box";
  EXPECT_EQ(page->childAt(spinner->geometry().bottomRight()), spinner);
  EXPECT_EQ(page->childAt(QPoint(w / 2, h - 20)), surface);
  if (!titleWraps) {
    // The pill's rounded ends leave its bounding box's corners to the surface, and the badge's
    // row is no barrier beside the pill.
    EXPECT_EQ(page->childAt(pill.topLeft() + QPoint(1, 1)), surface);
    EXPECT_EQ(page->childAt(QPoint(pill.left() - 3, pill.center().y())), surface);
  }
  // The surface is clipped to a radius of 10: its very corners are not the surface's, a point
  // just inside the curve is.
  const QRect s = surface->geometry();
  for (const QPoint corner : {s.topLeft(), s.topRight(), s.bottomLeft(), s.bottomRight()}) {
    EXPECT_NE(page->childAt(corner), surface);
  }
  EXPECT_EQ(page->childAt(s.bottomLeft() + QPoint(5, -5)), surface);
  EXPECT_EQ(page->childAt(s.bottomRight() + QPoint(-5, -5)), surface);
  // The margin of 6 round the surface belongs to the page itself.
  EXPECT_EQ(page->childAt(QPoint(3, h / 2)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, PageLayoutTest,
                         ::testing::Values(LayoutCase{{1280, 800}, false},
                                           LayoutCase{{640, 420}, false},
                                           LayoutCase{{150, 300}, true}));

// The pure geometry, including windows too small for the fixed parts.
TEST(LayoutPage, KeepsOffsetsWhenTheWindowIsTooSmallForThem) {
  const portal::PageLayout tiny = portal::layoutPage({30, 20}, {30, 25});
  EXPECT_EQ(tiny.surface, QRect(6, 6, 18, 8));
  EXPECT_EQ(tiny.backButton, QRect(12, 12, 40, 40));
  EXPECT_EQ(tiny.refreshButton, QRect(-22, 12, 40, 40)) << "anchored to the right edge";
  EXPECT_EQ(portal::layoutPage({10, 10}, {10, 25}).surface.size(), QSize(0, 0));
}

}  // namespace
}  // namespace testing_support
