/*
 * Draws a round button and drives a separate shadow widget beneath it. Pointer entry and press
 * signals feed updateElevation(), which picks the shadow's height, while paintEvent() reads the
 * same state for the disc's tint. Moves, resizes, shows and hides are passed on to the shadow,
 * which as a sibling does not follow the button by itself.
 */
#include "app/widgets/floating_action_button.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/light_theme.h"
#include "app/widgets/elevation_shadow.h"
#include "app/widgets/shape_mask.h"

namespace portal {

namespace {

// State layers: white over the disc, as a share of full opacity.
constexpr int kHoverOverlayAlpha = 20;    // 8 %
constexpr int kPressedOverlayAlpha = 26;  // 10 %

QPainterPath discPath() {
  QPainterPath path;
  path.addEllipse(QRectF(0, 0, FloatingActionButton::kSize, FloatingActionButton::kSize));
  return path;
}

}  // namespace

// Keeps a reference to `icon`, so the shape must outlive the button.
FloatingActionButton::FloatingActionButton(const IconShape& icon, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), shadow_(new ElevationShadow(parent)) {
  setFixedSize(kSize, kSize);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setMask(coveringRegion(discPath(), rect()));
  shadow_->stackUnder(this);
  shadow_->setElevation(kRestingElevation);
  connect(this, &QAbstractButton::pressed, this, &FloatingActionButton::updateElevation);
  connect(this, &QAbstractButton::released, this, &FloatingActionButton::updateElevation);
}

// The parent may delete its children in either order.
FloatingActionButton::~FloatingActionButton() { delete shadow_.data(); }

bool FloatingActionButton::event(QEvent* event) {
  // Null once the parent has deleted the shadow first; later events then need only the base class.
  if (!shadow_) return QAbstractButton::event(event);
  switch (event->type()) {
    case QEvent::Enter:
      hovered_ = true;
      updateElevation();
      update();
      break;
    case QEvent::Leave:
      hovered_ = false;
      updateElevation();
      update();
      break;
    case QEvent::Move:
    case QEvent::Resize:
      // The shadow shares the button's parent, so geometry() needs no mapping.
      shadow_->setDisc(geometry());
      break;
    case QEvent::Show:
      shadow_->show();
      break;
    case QEvent::Hide:
      shadow_->hide();
      break;
    default:
      break;
  }
  return QAbstractButton::event(event);
}

void FloatingActionButton::updateElevation() {
  if (!shadow_) return;
  // Pressed is tested first: pressing a hovered button lowers the shadow from 8 to 6, and
  // releasing it there lifts it back.
  shadow_->setElevation(isDown()   ? kPressedElevation
                        : hovered_ ? kHoverElevation
                                   : kRestingElevation);
}

void FloatingActionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath disc = discPath();
  painter.fillPath(disc, theme::kOverlayFill);
  if (isDown()) {
    painter.fillPath(disc, QColor(255, 255, 255, kPressedOverlayAlpha));
  } else if (hovered_) {
    painter.fillPath(disc, QColor(255, 255, 255, kHoverOverlayAlpha));
  }
  // (40 - 18) / 2 = 11, so the icon spans 11 to 29 both ways.
  const qreal inset = (kSize - kIconSize) / 2.0;
  paintIcon(painter, icon_, QRectF(inset, inset, kIconSize, kIconSize), theme::kOnOverlay);
}

}  // namespace portal
