#pragma once

// The two button icons as vector shapes, so they stay sharp at any device pixel ratio.

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace portal {

// In a 24 by 24 design box: `stroke` is drawn with a pen 2 units wide (flat caps, mitred
// joins), `fill` is filled; both in the icon's colour.
struct IconShape {
  QPainterPath stroke;
  QPainterPath fill;
};

const IconShape& backArrowIcon();  // an arrow pointing left
const IconShape& refreshIcon();    // a circular arrow, clockwise

// Draws `icon` scaled from its design box into `target` (a square), anti-aliased.
void paintIcon(QPainter& painter, const IconShape& icon, const QRectF& target, const QColor& color);

}  // namespace portal
