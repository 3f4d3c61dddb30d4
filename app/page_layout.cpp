/*
 * Computes the layers' rectangles purely from the page and badge sizes, touching no widget.
 */
#include "app/page_layout.h"

#include <algorithm>

namespace portal {

PageLayout layoutPage(QSize page, QSize badgeSize) {
  const int width = page.width();
  const int height = page.height();
  PageLayout layout;
  // A 1280x800 page gives a 1268x788 surface at (6, 6); below 12 pixels the size is clamped to
  // zero instead of going negative.
  layout.surface = QRect(kSurfaceInset, kSurfaceInset, std::max(0, width - 2 * kSurfaceInset),
                         std::max(0, height - 2 * kSurfaceInset));
  layout.badge = QRect(QPoint((width - badgeSize.width()) / 2, kOverlayOffset), badgeSize);
  layout.backButton =
      QRect(kOverlayOffset, kOverlayOffset, kFloatingButtonSize, kFloatingButtonSize);
  // Anchored to the right edge, so in a window narrower than the buttons they overlap.
  layout.refreshButton = QRect(width - kOverlayOffset - kFloatingButtonSize, kOverlayOffset,
                               kFloatingButtonSize, kFloatingButtonSize);
  // Integer division drops the half pixel: at 1280x800 the box starts at (622, 382).
  layout.spinner = QRect((width - kSpinnerBoxSize) / 2, (height - kSpinnerBoxSize) / 2,
                         kSpinnerBoxSize, kSpinnerBoxSize);
  return layout;
}

}  // namespace portal
