/*
 * Turns a page's cursor kind into a Qt cursor. The kind's number indexes a constant table of
 * shapes, whose order is checked at compile time so that the lookup needs no search. The two zoom
 * kinds branch off before the lookup and get a magnifying glass painted into a pixmap.
 */
#include "webview/src/surface/cursor_shapes.h"

#include <QPainter>
#include <QPixmap>

#include <array>
#include <utility>

namespace webview {

namespace {

// Every kind, in declaration order, with its closest Qt shape.
constexpr std::array<std::pair<CursorKind, Qt::CursorShape>, kCursorKindCount> kCursorShapes{{
    {CursorKind::none, Qt::BlankCursor},
    {CursorKind::basic, Qt::ArrowCursor},
    {CursorKind::click, Qt::PointingHandCursor},
    {CursorKind::forbidden, Qt::ForbiddenCursor},
    {CursorKind::wait, Qt::WaitCursor},
    {CursorKind::progress, Qt::BusyCursor},
    {CursorKind::contextMenu, Qt::ArrowCursor},
    {CursorKind::help, Qt::WhatsThisCursor},
    {CursorKind::text, Qt::IBeamCursor},
    {CursorKind::verticalText, Qt::IBeamCursor},
    {CursorKind::cell, Qt::CrossCursor},
    {CursorKind::precise, Qt::CrossCursor},
    {CursorKind::move, Qt::SizeAllCursor},
    {CursorKind::grab, Qt::OpenHandCursor},
    {CursorKind::grabbing, Qt::ClosedHandCursor},
    {CursorKind::noDrop, Qt::ForbiddenCursor},
    {CursorKind::alias, Qt::DragLinkCursor},
    {CursorKind::copy, Qt::DragCopyCursor},
    {CursorKind::disappearing, Qt::DragMoveCursor},
    {CursorKind::allScroll, Qt::SizeAllCursor},
    {CursorKind::resizeLeftRight, Qt::SizeHorCursor},
    {CursorKind::resizeUpDown, Qt::SizeVerCursor},
    {CursorKind::resizeUpLeftDownRight, Qt::SizeFDiagCursor},
    {CursorKind::resizeUpRightDownLeft, Qt::SizeBDiagCursor},
    {CursorKind::resizeUp, Qt::SizeVerCursor},
    {CursorKind::resizeDown, Qt::SizeVerCursor},
    {CursorKind::resizeLeft, Qt::SizeHorCursor},
    {CursorKind::resizeRight, Qt::SizeHorCursor},
    {CursorKind::resizeUpLeft, Qt::SizeFDiagCursor},
    {CursorKind::resizeUpRight, Qt::SizeBDiagCursor},
    {CursorKind::resizeDownLeft, Qt::SizeBDiagCursor},
    {CursorKind::resizeDownRight, Qt::SizeFDiagCursor},
    {CursorKind::resizeColumn, Qt::SplitHCursor},
    {CursorKind::resizeRow, Qt::SplitVCursor},
    {CursorKind::zoomIn, Qt::BitmapCursor},
    {CursorKind::zoomOut, Qt::BitmapCursor},
}};

// Also catches a forgotten row: the array would then end in a zeroed entry, and with the last row
// gone entry 35 would hold kind 0, which isn't 35.
constexpr bool tableFollowsDeclarationOrder() {
  for (std::size_t i = 0; i < kCursorShapes.size(); ++i) {
    if (static_cast<std::size_t>(kCursorShapes[i].first) != i) return false;
  }
  return true;
}
static_assert(tableFollowsDeclarationOrder(), "one row per cursor kind, in declaration order");

// A magnifying glass with a plus or a minus, hot spot at the centre of the lens.
QCursor magnifierCursor(bool zoomIn) {
  constexpr int kSize = 32;
  // The middle of pixel 12, which spans 12 to 13, so the drawing is centred on the hot spot (12,
  // 12) given below.
  constexpr QPointF kLensCentre(12.5, 12.5);
  constexpr double kLensRadius = 8.0;
  QPixmap pixmap(kSize, kSize);
  // A new pixmap's contents are undefined, so it has to be cleared before painting.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // White goes first and black over it: a 2.5 line on a 5 line leaves a 1.25 rim on each side,
  // which keeps the glass visible on dark and light pages. The reverse order would bury the black.
  for (const auto& [colour, width] :
       {std::pair{QColor(Qt::white), 5.0}, {QColor(Qt::black), 2.5}}) {
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(kLensCentre, kLensRadius, kLensRadius);
    // The handle starts 6 right and 6 down of the centre, about 8.5 away and so just outside the
    // radius of 8. Its end at 27 plus half the wide pen reaches 29.5, inside the 32 pixels.
    painter.drawLine(QPointF(18.5, 18.5), QPointF(27, 27));
    painter.drawLine(QPointF(8.5, 12.5), QPointF(16.5, 12.5));
    if (zoomIn) painter.drawLine(QPointF(12.5, 8.5), QPointF(12.5, 16.5));
  }
  // Painting has to be finished before the pixmap is handed to the cursor.
  painter.end();
  return QCursor(pixmap, 12, 12);
}

}  // namespace

// The index isn't range-checked, so the kind must be a declared one.
Qt::CursorShape cursorShapeFor(CursorKind kind) {
  return kCursorShapes[static_cast<std::size_t>(kind)].second;
}

QCursor qCursorFor(CursorKind kind) {
  // Drawn on demand rather than cached: a pixmap must not outlive the application.
  if (kind == CursorKind::zoomIn || kind == CursorKind::zoomOut) {
    return magnifierCursor(kind == CursorKind::zoomIn);
  }
  // Qt::BitmapCursor can't get here, as the zoom rows alone hold it; made from that shape, a
  // cursor would have no picture.
  return QCursor(cursorShapeFor(kind));
}

}  // namespace webview
