#pragma once

#include <QPainterPath>
#include <QRect>
#include <QRegion>

namespace portal {

// The input mask for a widget that paints `shape` with anti-aliasing: every logical pixel the
// shape touches plus one more all round, cut to `bounds`. As QWidget::setMask it lets the widget
// take the pointer over its shape only, while never clipping the soft edge of its painting at
// any device pixel ratio (a mask is whole logical pixels and has no soft edge of its own).
QRegion coveringRegion(const QPainterPath& shape, const QRect& bounds);

}  // namespace portal
