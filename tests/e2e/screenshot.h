#pragma once

// A picture of part of the screen and the questions the end-to-end test asks of it. The web
// page arrives as JPEG frames, so colours are compared with a tolerance.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

struct Rgb {
  int r, g, b;
};

bool near(Rgb a, Rgb b, int tolerance);

struct Screenshot {
  int left = 0, top = 0;  // where it was taken, in root window coordinates
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row

  bool empty() const { return pixels.empty(); }
  Rgb at(int x, int y) const;  // coordinates within the screenshot
};

using PixelTest = std::function<bool(Rgb)>;
PixelTest nearColour(Rgb colour, int tolerance);
PixelTest darkerThan(int luma);

// The longest run of pixels that pass `test` in row `y`, between `fromX` and `toX`.
struct ColourRun {
  int x = 0, length = 0;
};
ColourRun longestRun(const Screenshot& shot, int y, const PixelTest& test, int fromX, int toX);

// Rows that hold a run of `minLength` to `maxLength` pixels that pass `test`, adjacent rows
// merged into one (the first row of each is reported).
struct Line {
  int y = 0;
  ColourRun run;
};
std::vector<Line> horizontalLines(const Screenshot& shot, const PixelTest& test, int minLength,
                                  int maxLength = 1 << 30, int fromY = 0);

// The share of pixels that differ by more than `tolerance` in any channel (0 to 1); 1 when the
// sizes differ.
double differingShare(const Screenshot& a, const Screenshot& b, int tolerance);

bool savePng(const Screenshot& shot, const std::string& path);

}  // namespace e2e
