#include "app/widgets/progress_spinner.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/light_theme.h"

namespace portal {

namespace {

// One cycle: the head runs ahead in the first half, the tail catches up in the second.
constexpr int kCycleMs = 1333;
constexpr qreal kMaxSweepDegrees = 270;
constexpr qreal kTurnDegreesPerCycle = 100;  // steady rotation on top of the growth

const QEasingCurve& fastOutSlowIn() {
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.4, 0), QPointF(0.2, 1), QPointF(1, 1));
    return c;
  }();
  return curve;
}

struct Arc {
  qreal startDegrees;  // clockwise from 12 o'clock
  qreal sweepDegrees;  // clockwise
};

Arc arcAt(qint64 elapsedMs) {
  const qint64 cycle = elapsedMs / kCycleMs;
  const qreal phase = static_cast<qreal>(elapsedMs % kCycleMs) / kCycleMs;
  const qreal head = fastOutSlowIn().valueForProgress(std::min<qreal>(1, phase * 2));
  const qreal tail = fastOutSlowIn().valueForProgress(std::max<qreal>(0, phase * 2 - 1));
  // Each cycle starts where the previous one's tail stopped, so the arc never jumps.
  const qreal base = static_cast<qreal>(cycle % 4) * kMaxSweepDegrees +
                     (static_cast<qreal>(elapsedMs) / kCycleMs) * kTurnDegreesPerCycle;
  return {base + tail * kMaxSweepDegrees, std::max<qreal>(0.5, (head - tail) * kMaxSweepDegrees)};
}

}  // namespace

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(kBoxSize, kBoxSize);
  setFocusPolicy(Qt::NoFocus);
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setDuration(kCycleMs);
  animation_.setLoopCount(-1);
  QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  clock_.start();
}

void ProgressSpinner::showEvent(QShowEvent*) { animation_.start(); }

void ProgressSpinner::hideEvent(QHideEvent*) { animation_.stop(); }

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal inset = kStrokeWidth / 2;
  const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  const Arc arc = arcAt(clock_.elapsed());
  // QPainterPath angles run counter-clockwise from 3 o'clock.
  const qreal start = 90 - arc.startDegrees;
  QPainterPath path;
  path.arcMoveTo(ring, start);
  path.arcTo(ring, start, -arc.sweepDegrees);
  painter.strokePath(path, QPen(theme::kPrimary, kStrokeWidth, Qt::SolidLine, Qt::SquareCap));
}

}  // namespace portal
