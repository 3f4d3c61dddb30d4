#pragma once

// Where the layers of the portal page go, in logical pixels relative to the page (the window's
// whole client area). Every inset, offset and size is fixed; only the surface grows with the
// window, and the badge and the spinner stay centred.

#include <QRect>
#include <QSize>

namespace portal {

inline constexpr int kSurfaceInset = 6;
inline constexpr qreal kSurfaceCornerRadius = 10;
inline constexpr int kOverlayOffset = 12;  // badge from the top; buttons from their corners
inline constexpr int kFloatingButtonSize = 40;
inline constexpr int kSpinnerBoxSize = 35;

struct PageLayout {
  QRect surface;
  QRect badge;
  QRect backButton;
  QRect refreshButton;
  QRect spinner;
};

// `badgeSize` is the badge's size for a maximum width of page.width() (TitleBadge::sizeFor).
PageLayout layoutPage(QSize page, QSize badgeSize);

}  // namespace portal
