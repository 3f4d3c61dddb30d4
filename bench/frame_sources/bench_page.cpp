#include "bench_page.h"

#include <algorithm>
#include <cstdlib>

namespace bench {

namespace {

// The page's layout in CSS pixels and its colours (bench_pages.py, layout.py).
constexpr int kStartRight = 24, kStartBottom = 24, kStartWidth = 160, kStartHeight = 64;
constexpr int kCell = 80;
constexpr e2e::Rgb kNavy{0x0b, 0x2a, 0x4a};
constexpr e2e::Rgb kWhite{0xff, 0xff, 0xff};

// One of the counter's eight colours: a bit per primary.
int digitOf(Colour c) {
  static constexpr int kDigits[8] = {0, 3, 2, 6, 1, 5, 4, 7};  // index: r<<2 | g<<1 | b
  return kDigits[(c.r > 127) << 2 | (c.g > 127) << 1 | (c.b > 127)];
}

}  // namespace

bool showsPortalHeader(const e2e::Screenshot& top) {
  for (int y = 0; y < top.height; y += 4) {
    if (e2e::longestRun(top, y, e2e::nearColour(kNavy, 24), 0, top.width).length >
        top.width * 6 / 10) {
      return true;
    }
  }
  return false;
}

std::optional<Viewport> findBenchPage(const e2e::Screenshot& shot, int inset, int scale) {
  if (shot.empty()) return std::nullopt;
  // The start button: the navy pixels near the bottom right corner, if they have its size.
  const auto navy = e2e::nearColour(kNavy, 24);
  int left = shot.width, top = shot.height, right = -1, bottom = -1;
  const int fromX = std::max(0, shot.width - inset - 300 * scale);
  const int fromY = std::max(0, shot.height - inset - 200 * scale);
  for (int y = fromY; y < shot.height; ++y) {
    for (int x = fromX; x < shot.width; ++x) {
      if (navy(shot.at(x, y))) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  }
  const auto near = [&](int size, int expected) {
    return std::abs(size - expected * scale) <= 4 * scale;
  };
  if (right < 0 || !near(right - left + 1, kStartWidth) || !near(bottom - top + 1, kStartHeight)) {
    return std::nullopt;
  }
  // The page's top and left edges: where the white board begins.
  const auto white = e2e::nearColour(kWhite, 8);
  const int middleX = shot.width / 2, middleY = shot.height / 2;
  int pageTop = 0;
  while (pageTop < shot.height / 4 && !white(shot.at(middleX, pageTop))) ++pageTop;
  int pageLeft = 0;
  while (pageLeft < shot.width / 4 && !white(shot.at(pageLeft, middleY))) ++pageLeft;
  if (!white(shot.at(middleX, middleY)) || pageTop >= shot.height / 4 ||
      pageLeft >= shot.width / 4) {
    return std::nullopt;
  }
  Viewport page;
  page.left = shot.left + pageLeft;
  page.top = shot.top + pageTop;
  page.right = shot.left + right + 1 + kStartRight * scale;
  page.bottom = shot.top + bottom + 1 + kStartBottom * scale;
  page.start = {shot.left + (left + right) / 2, shot.top + (top + bottom) / 2};
  return page;
}

std::vector<Point> counterCells(const Viewport& page, int scale) {
  const Point centre = page.centre();
  return {{centre.x - kCell * scale, centre.y}, centre, {centre.x + kCell * scale, centre.y}};
}

int counterValue(const std::vector<Colour>& cells) {
  return digitOf(cells[0]) + 8 * digitOf(cells[1]) + 64 * digitOf(cells[2]);
}

}  // namespace bench
