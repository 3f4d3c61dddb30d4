#pragma once

// The bench's own eyes and hand on its Xvfb display: mouse presses through XTest, and pixels
// read back as soon as the DAMAGE extension says the screen changed (with a 1 ms poll as a
// fallback), so a change is seen within a fraction of a millisecond of being drawn.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct Point {
  int x = 0, y = 0;
};

struct Colour {
  int r = 0, g = 0, b = 0;
};
bool differ(Colour a, Colour b, int tolerance);

class ScreenProbe {
 public:
  ScreenProbe();
  ~ScreenProbe();
  ScreenProbe(const ScreenProbe&) = delete;
  ScreenProbe& operator=(const ScreenProbe&) = delete;

  // `name` is ":N"; XAUTHORITY must already point at the display's cookie.
  bool open(const std::string& name, std::string* error);
  void close();

  std::optional<Colour> pixel(Point at);
  // The pixels at `points`, read in one request (their bounding box).
  std::vector<Colour> pixels(const std::vector<Point>& points);

  void moveTo(Point at);
  void press();    // left button down, flushed
  void release();  // left button up, flushed

  // Presses the left button at `at` and waits until `watch` differs from its colour before the
  // press. The milliseconds from sending the press to seeing the change; nullopt on timeout.
  // The button is released afterwards either way.
  std::optional<double> clickToChange(Point at, Point watch, std::chrono::milliseconds timeout);

  // For `duration`, reads `points` whenever the screen reports damage (and at least every
  // 5 ms), calling `seen` with each reading.
  void watch(const std::vector<Point>& points, std::chrono::milliseconds duration,
             const std::function<void(const std::vector<Colour>&)>& seen);

 private:
  // Waits up to `timeout` for damage; drains and acknowledges what came.
  void waitForDamage(std::chrono::microseconds timeout);

  struct Impl;
  Impl* impl_ = nullptr;
};

}  // namespace bench
