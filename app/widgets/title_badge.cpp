/*
 * Paints a fixed title on a rounded pill and works out how large that pill must be. layoutText()
 * breaks the lines for measuring, counting and drawing alike, building a fresh layout at each
 * call, so the painted lines match what sizeFor() measured once the badge has that size. A resize
 * rebuilds the mask from the same pill path that is painted. The constructor also registers the
 * factory that presents the badge as a heading.
 */
#include "app/widgets/title_badge.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/light_theme.h"
#include "app/widgets/shape_mask.h"

namespace portal {

namespace {

QPainterPath pillPath(const QRect& rect) {
  // A pill 28 high gets radius 14, so its ends are half circles; the full 20 applies once both
  // sides reach 40.
  const qreal radius =
      std::min({TitleBadge::kCornerRadius, rect.width() / 2.0, rect.height() / 2.0});
  QPainterPath path;
  path.addRoundedRect(QRectF(rect), radius, radius);
  return path;
}

// Read as the window's heading: the badge names what the window shows.
QAccessibleInterface* badgeAccessibility(const QString&, QObject* object) {
  // Qt may ask about objects of other classes; null leaves those to other factories.
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  auto* badge = dynamic_cast<TitleBadge*>(object);
  return badge ? new QAccessibleWidget(badge, QAccessible::Heading) : nullptr;
}

}  // namespace

const QString& TitleBadge::title() {
  static const QString text = QStringLiteral("Tavrin Digital HRMS Portal");
  return text;
}

TitleBadge::TitleBadge(QWidget* parent) : QWidget(parent) {
  QFont titleFont = font();  // the app's default family
  titleFont.setPixelSize(kFontPixelSize);
  titleFont.setWeight(QFont::Medium);
  setFont(titleFont);
  setFocusPolicy(Qt::NoFocus);
  // Before the name: setting it makes Qt's interface for the badge when accessibility is on.
  static const bool factoryInstalled = (QAccessible::installFactory(badgeAccessibility), true);
  (void)factoryInstalled;
  setAccessibleName(title());
}

TitleBadge::~TitleBadge() = default;

std::unique_ptr<QTextLayout> TitleBadge::layoutText(qreal textWidth) const {
  auto layout = std::make_unique<QTextLayout>(title(), font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->beginLayout();
  qreal y = 0;
  // Each line takes up the text where the last one ended; an invalid line means none is left.
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(textWidth);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout->endLayout();
  return layout;
}

qreal TitleBadge::naturalTextWidth() const {
  // At a width the title cannot reach nothing wraps, so this is its one-line width.
  return layoutText(std::numeric_limits<qreal>::max() / 4)->maximumWidth();
}

QSize TitleBadge::sizeFor(int maxWidth) const {
  // With maxWidth 200 the text gets 172; the floor of 1 covers widths smaller than the margins.
  const int maxTextWidth = std::max(1, maxWidth - 2 * kHorizontalMargin);
  const qreal natural = naturalTextWidth();
  const bool wraps = natural > maxTextWidth;
  const qreal textWidth = wraps ? maxTextWidth : natural;
  const qreal textHeight = layoutText(textWidth)->boundingRect().height();
  // A wrapped text takes the whole width offered, like a paragraph.
  const int width = wraps ? maxWidth : static_cast<int>(std::ceil(natural)) + 2 * kHorizontalMargin;
  // Both sides round up: a natural width of 160.4 gives 161 + 28 = 189, which leaves paintEvent()
  // room to keep one line.
  return {width, static_cast<int>(std::ceil(textHeight)) + 2 * kVerticalMargin};
}

int TitleBadge::lineCount() const {
  return layoutText(std::max(1, width() - 2 * kHorizontalMargin))->lineCount();
}

void TitleBadge::resizeEvent(QResizeEvent*) { setMask(coveringRegion(pillPath(rect()), rect())); }

void TitleBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.fillPath(pillPath(rect()), theme::kOverlayFill);
  painter.setPen(theme::kOnOverlay);
  const auto layout = layoutText(std::max(1, width() - 2 * kHorizontalMargin));
  layout->draw(&painter, QPointF(kHorizontalMargin, kVerticalMargin));
}

}  // namespace portal
