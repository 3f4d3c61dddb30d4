#pragma once

// The app's one look: a fixed light theme, whatever the desktop's colour scheme.

#include <QColor>
#include <QLocale>
#include <QPalette>

namespace portal::theme {

// Material-style light colours.
inline const QColor kPageBackground{0xFE, 0xF7, 0xFF};
inline const QColor kOnSurface{0x1D, 0x1B, 0x20};
inline const QColor kPrimary{0x67, 0x50, 0xA4};
// Black at 60 % opacity (alpha = 0.6 * 255, rounded): the badge and the floating buttons.
inline const QColor kOverlayFill{0, 0, 0, 153};
inline const QColor kOnOverlay{Qt::white};

QPalette lightPalette();

// The root settings of the app: Fusion style with the light palette (so a dark desktop changes
// nothing), English (United States) as the default locale. Applies to the whole QApplication.
void applyRootSettings();

}  // namespace portal::theme
