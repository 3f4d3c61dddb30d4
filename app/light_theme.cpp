/*
 * Builds a palette from a few base colours and installs it application-wide once the style is in
 * place.
 */
#include "app/light_theme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace portal::theme {

QPalette lightPalette() {
  const QColor button{0xF3, 0xED, 0xF7};
  QPalette palette(button, kPageBackground);  // derives the shades Fusion draws bevels with
  palette.setColor(QPalette::WindowText, kOnSurface);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, button);
  palette.setColor(QPalette::Text, kOnSurface);
  palette.setColor(QPalette::ButtonText, kOnSurface);
  palette.setColor(QPalette::BrightText, Qt::white);
  palette.setColor(QPalette::Highlight, kPrimary);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, kPrimary);
  // A factor of 120 divides the colour's HSV value by 1.2, here from 164 to about 137, keeping the
  // hue.
  palette.setColor(QPalette::LinkVisited, kPrimary.darker(120));
  palette.setColor(QPalette::ToolTipBase, kOnSurface);
  palette.setColor(QPalette::ToolTipText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, QColor(0x49, 0x45, 0x4F));
  // Alpha 97 of 255 is about 38 % opacity.
  const QColor disabledText{0x1D, 0x1B, 0x20, 97};
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    // Must follow the calls above: setColor without a group writes all colour groups, so it would
    // overwrite these disabled colours.
    palette.setColor(QPalette::Disabled, role, disabledText);
  }
  return palette;
}

void applyRootSettings() {
  // The style is replaced only when it is not Fusion already; QApplication takes ownership of the
  // new one.
  if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  }
  // Every role is set here, so a platform colour scheme has nothing left to fill in.
  QApplication::setPalette(lightPalette());
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

}  // namespace portal::theme
