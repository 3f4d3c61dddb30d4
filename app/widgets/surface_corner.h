#pragma once

#include <QWidget>

namespace portal {

// Rounds one corner of the web view surface: a square of the corner radius that lies over the
// surface's corner, paints the page background outside the quarter circle with anti-aliasing,
// and takes the pointer there, so that the surface looks and behaves as if clipped to a
// rounded rectangle. Stacked just above the surface; the surface keeps a plain rectangular
// clip, which keeps its frame drawing on the fast path.
class SurfaceCorner : public QWidget {
 public:
  SurfaceCorner(Qt::Corner corner, QWidget* parent);

  // Places the corner over `surface` (in the parent's coordinates).
  void place(const QRect& surface, qreal radius);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPainterPath shade() const;  // the part of the square outside the rounded rectangle

  Qt::Corner corner_;
  qreal radius_ = 0;
};

}  // namespace portal
