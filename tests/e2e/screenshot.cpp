/*
 * Answers questions about a captured picture by scanning its packed 0x00RRGGBB pixels. Colour
 * predicates feed the search for the longest run in a row, and that search, repeated row by row,
 * finds horizontal lines. Two pictures can also be compared pixel by pixel, and a picture can be
 * written out through QImage.
 */
#include "screenshot.h"

#include <QImage>
#include <cstdlib>

namespace e2e {

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// The coordinates are not checked: an x equal to the width would read the first pixel of the next
// row.
Rgb Screenshot::at(int x, int y) const {
  const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
  return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
          static_cast<int>(p & 0xff)};
}

PixelTest nearColour(Rgb colour, int tolerance) {
  return [=](Rgb pixel) { return near(pixel, colour, tolerance); };
}

// The weights add up to 1000, so the result spans 0 to 255. The limit itself fails: with 205, a
// grey of 204 passes and 205 does not.
PixelTest darkerThan(int luma) {
  return [=](Rgb p) { return (p.r * 299 + p.g * 587 + p.b * 114) / 1000 < luma; };
}

ColourRun longestRun(const Screenshot& shot, int y, const PixelTest& test, int fromX, int toX) {
  ColourRun best, current;
  for (int x = std::max(0, fromX); x < std::min(shot.width, toX); ++x) {
    if (test(shot.at(x, y))) {
      if (current.length == 0) current.x = x;
      // Only a strictly longer run replaces the best, so the leftmost of equal runs wins.
      if (++current.length > best.length) best = current;
    } else {
      current.length = 0;
    }
  }
  return best;
}

std::vector<Line> horizontalLines(const Screenshot& shot, const PixelTest& test, int minLength,
                                  int maxLength, int fromY) {
  std::vector<Line> lines;
  // Starting at -2 keeps row 0 from counting as adjacent to an earlier match; with -1 a line there
  // would be dropped.
  int lastY = -2;
  for (int y = std::max(0, fromY); y < shot.height; ++y) {
    const ColourRun run = longestRun(shot, y, test, 0, shot.width);
    if (run.length < minLength || run.length > maxLength) continue;
    // If rows 100 to 102 and 104 match, lines are reported at 100 and 104.
    if (y != lastY + 1) lines.push_back({y, run});
    lastY = y;
  }
  return lines;
}

double differingShare(const Screenshot& a, const Screenshot& b, int tolerance) {
  // The check for an empty picture also keeps the division below from being 0 / 0.
  if (a.width != b.width || a.height != b.height || a.empty()) return 1;
  std::size_t differing = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (!near(a.at(x, y), b.at(x, y), tolerance)) ++differing;
    }
  }
  return static_cast<double>(differing) / (static_cast<double>(a.width) * a.height);
}

bool savePng(const Screenshot& shot, const std::string& path) {
  if (shot.empty()) return false;
  QImage image(shot.width, shot.height, QImage::Format_RGB32);
  for (int y = 0; y < shot.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < shot.width; ++x) {
      row[x] = 0xff000000u | shot.pixels[static_cast<std::size_t>(y) * shot.width + x];
    }
  }
  return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace e2e
