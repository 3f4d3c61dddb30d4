#pragma once

// Host frames as Qt images, and drawing them one texel per device pixel.

#include <QImage>
#include <QSize>

#include "texture/texture_registry.h"

class QPainter;

namespace webview {

// An image over the frame's own pixels (no copy) that keeps them alive while any copy of the
// image lives. A null image for a frame whose buffer does not hold its rows.
QImage imageOfFrame(const texture::Frame& frame);

// Draws the image over a surface of logicalSize at devicePixelRatio, never smoothing. A frame
// that matches the surface's device pixels goes on unscaled, one texel per device pixel; any
// other (the host has not caught up with a resize yet) is stretched over the surface.
void drawFrame(QPainter& painter, const QImage& image, QSize logicalSize, qreal devicePixelRatio);

}  // namespace webview
