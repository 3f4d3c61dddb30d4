#pragma once

// The demo portal's frame bench page (tests/fixtures/demo_portal/bench_pages.py) as the screen
// shows it: where it is, and what frame its counter says.

#include <optional>
#include <vector>

#include "frame_sources/screen_probe.h"
#include "screenshot.h"

namespace bench {

// Where the page is on the bench display, in root pixels.
struct Viewport {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  Point start;                                   // the start button's centre
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  Point centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
};

// A shot of the top of a window shows the portal's navy header bar (the sign-in page).
bool showsPortalHeader(const e2e::Screenshot& top);

// The bench page, still, in a shot of a whole window: a white board with the navy start button
// at the bottom right, `scale` screen pixels per CSS pixel. `inset`: screen pixels around the
// page that belong to the window, not the page.
std::optional<Viewport> findBenchPage(const e2e::Screenshot& window, int inset, int scale);

// The counter's three cells, least significant first, while the page animates.
std::vector<Point> counterCells(const Viewport& page, int scale);
// The frame count (modulo 512) the cells show.
int counterValue(const std::vector<Colour>& cells);
constexpr int kCounterModulo = 512;

}  // namespace bench
