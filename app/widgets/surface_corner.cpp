/*
 * Covers one corner of a rectangle with a small widget filled in the window colour. place() stores
 * the radius and sizes the square; shade() then builds from both the path used for the input mask
 * and for painting.
 */
#include "app/widgets/surface_corner.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/widgets/shape_mask.h"

namespace portal {

SurfaceCorner::SurfaceCorner(Qt::Corner corner, QWidget* parent)
    : QWidget(parent), corner_(corner) {
  setFocusPolicy(Qt::NoFocus);
}

void SurfaceCorner::place(const QRect& surface, qreal radius) {
  // At most half the shorter side: 20 on a 100 by 30 surface becomes 15.
  radius_ = std::max<qreal>(0, std::min({radius, surface.width() / 2.0, surface.height() / 2.0}));
  const int side = static_cast<int>(std::ceil(radius_));
  const bool left = corner_ == Qt::TopLeftCorner || corner_ == Qt::BottomLeftCorner;
  const bool top = corner_ == Qt::TopLeftCorner || corner_ == Qt::TopRightCorner;
  // Uses left + width because QRect::right() is one less.
  setGeometry(left ? surface.left() : surface.left() + surface.width() - side,
              top ? surface.top() : surface.top() + surface.height() - side, side, side);
  setVisible(side > 0);
  // Must follow setGeometry(), as shade() reads width().
  if (side > 0) setMask(coveringRegion(shade(), rect()));
  update();
}

QPainterPath SurfaceCorner::shade() const {
  // The square's outer corner, and the circle of the rounded rectangle's corner.
  const qreal side = width();
  const bool left = corner_ == Qt::TopLeftCorner || corner_ == Qt::BottomLeftCorner;
  const bool top = corner_ == Qt::TopLeftCorner || corner_ == Qt::TopRightCorner;
  const QPointF outer(left ? 0 : side, top ? 0 : side);
  const QPointF centre(left ? radius_ : side - radius_, top ? radius_ : side - radius_);
  const QRectF circle(centre.x() - radius_, centre.y() - radius_, 2 * radius_, 2 * radius_);
  // Angles of the quarter arc facing the outer corner (counter-clockwise from 3 o'clock).
  const qreal startAngle = left ? (top ? 90 : 180) : (top ? 0 : 270);
  QPainterPath path(outer);
  // arcTo() first draws a line to the arc's start. For the top left corner the path runs (0, 0),
  // (radius, 0), round to (0, radius) and back.
  path.arcTo(circle, startAngle, 90);
  path.closeSubpath();
  return path;
}

void SurfaceCorner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(shade(), palette().color(QPalette::Window));
}

}  // namespace portal
