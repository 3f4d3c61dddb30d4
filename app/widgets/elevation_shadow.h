#pragma once

#include <QWidget>

namespace portal {

// The soft shadow under a round floating control, painted on a widget of its own so that it can
// spread beyond the control's edge (a widget cannot paint outside itself). It never takes the
// pointer. Place it with setDisc(); stack it under the control it belongs to.
class ElevationShadow : public QWidget {
 public:
  // The largest elevation whose shadow fits around the disc.
  static constexpr qreal kMaxElevation = 8;

  explicit ElevationShadow(QWidget* parent);

  // The disc that casts the shadow, in the parent's coordinates.
  void setDisc(const QRect& disc);
  void setElevation(qreal elevation);
  qreal elevation() const { return elevation_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int kSpread = 14;  // room for the largest shadow's blur and offset
  qreal elevation_ = 0;
};

}  // namespace portal
