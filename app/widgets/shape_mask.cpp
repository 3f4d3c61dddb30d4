/*
 * Unions the flattened shape with its eight one-pixel shifts, so a lone pixel grows to 3 by 3,
 * then cuts the result.
 */
#include "app/widgets/shape_mask.h"

#include <QPolygon>

namespace portal {

QRegion coveringRegion(const QPainterPath& shape, const QRect& bounds) {
  const QRegion inside(shape.toFillPolygon().toPolygon(), Qt::WindingFill);
  QRegion grown = inside;
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      if (dx != 0 || dy != 0) grown += inside.translated(dx, dy);
    }
  }
  return grown & bounds;
}

}  // namespace portal
