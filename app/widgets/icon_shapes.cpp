#include "app/widgets/icon_shapes.h"

#include <QPainter>
#include <QPen>

namespace portal {

namespace {

constexpr qreal kDesignBox = 24;
constexpr qreal kStrokeWidth = 2;

IconShape makeBackArrow() {
  IconShape icon;
  // Head: a right angle whose mitred tip reaches x = 4; shaft to the right edge of the box.
  icon.stroke.moveTo(12.7, 4.7);
  icon.stroke.lineTo(5.4, 12);
  icon.stroke.lineTo(12.7, 19.3);
  icon.stroke.moveTo(5.4, 12);
  icon.stroke.lineTo(20, 12);
  return icon;
}

IconShape makeRefresh() {
  IconShape icon;
  // An open ring of radius 7 around the centre, from upper right (45 degrees) round through the
  // top, left and bottom to just below the right; the gap carries the arrowhead.
  const QRectF ring(5, 5, 14, 14);
  icon.stroke.arcMoveTo(ring, 45);
  icon.stroke.arcTo(ring, 45, 300.5);
  icon.fill.moveTo(13, 11);
  icon.fill.lineTo(20, 11);
  icon.fill.lineTo(20, 4);
  icon.fill.closeSubpath();
  return icon;
}

}  // namespace

const IconShape& backArrowIcon() {
  static const IconShape icon = makeBackArrow();
  return icon;
}

const IconShape& refreshIcon() {
  static const IconShape icon = makeRefresh();
  return icon;
}

void paintIcon(QPainter& painter, const IconShape& icon, const QRectF& target,
               const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(target.topLeft());
  painter.scale(target.width() / kDesignBox, target.height() / kDesignBox);
  if (!icon.stroke.isEmpty()) {
    QPen pen(color, kStrokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.strokePath(icon.stroke, pen);
  }
  if (!icon.fill.isEmpty()) painter.fillPath(icon.fill, color);
  painter.restore();
}

}  // namespace portal
