#include "app/widgets/elevation_shadow.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

namespace portal {

namespace {

// One blurred copy of a disc: full strength inside radius - blur, fading to nothing at
// radius + blur along a smooth curve, which reads as a Gaussian blur at these sizes.
void paintBlurredDisc(QPainter& painter, QPointF centre, qreal radius, qreal blur, int alpha) {
  const qreal outer = radius + blur;
  const qreal inner = std::max<qreal>(0, radius - blur) / outer;
  QRadialGradient gradient(centre, outer);
  gradient.setColorAt(0, QColor(0, 0, 0, alpha));
  constexpr int kSteps = 6;
  for (int i = 0; i <= kSteps; ++i) {
    const qreal t = static_cast<qreal>(i) / kSteps;
    const qreal falloff = 1 - t * t * (3 - 2 * t);  // smoothstep from 1 down to 0
    gradient.setColorAt(inner + (1 - inner) * t,
                        QColor(0, 0, 0, static_cast<int>(alpha * falloff + 0.5)));
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(centre, outer, outer);
}

}  // namespace

ElevationShadow::ElevationShadow(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void ElevationShadow::setDisc(const QRect& disc) {
  setGeometry(disc.adjusted(-kSpread, -kSpread, kSpread, kSpread));
}

void ElevationShadow::setElevation(qreal elevation) {
  elevation = std::clamp<qreal>(elevation, 0, kMaxElevation);
  if (elevation == elevation_) return;
  elevation_ = elevation;
  update();
}

void ElevationShadow::paintEvent(QPaintEvent*) {
  if (elevation_ <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF disc = QRectF(rect()).adjusted(kSpread, kSpread, -kSpread, -kSpread);
  const qreal radius = disc.width() / 2;
  // A key light from above (offset down, grows with elevation) and a soft ambient light.
  paintBlurredDisc(painter, disc.center() + QPointF(0, elevation_ / 2 + 0.5), radius,
                   elevation_ * 0.9 + 1, 66);
  paintBlurredDisc(painter, disc.center(), radius, elevation_ * 0.5 + 1, 31);
}

}  // namespace portal
