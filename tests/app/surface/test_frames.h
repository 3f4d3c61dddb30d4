#pragma once

// Frames for the drawing tests and a texel-exact comparison with what the surface drew.

#include <QImage>
#include <QRgb>

#include <string>

#include "texture/texture_registry.h"

namespace surface_testing {

// A frame whose texels alternate between two colours, so any smoothing or misplacement shows.
texture::Frame checkerboardFrame(int width, int height, QRgb even, QRgb odd);
// A frame of one colour.
texture::Frame solidFrame(int width, int height, QRgb colour);

// Empty when `image` shows `frame` texel for texel from its top-left corner, scaled by an
// integer `texelSize`; else the first difference.
std::string differenceFromFrame(const QImage& image, const texture::Frame& frame,
                                int texelSize = 1);

// Whether any pixel of the image has this colour.
bool containsColour(const QImage& image, QRgb colour);

}  // namespace surface_testing
