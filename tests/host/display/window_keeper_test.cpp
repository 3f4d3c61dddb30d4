#include "host/display/window_keeper.h"

#include "display_test_support.h"

namespace {

using display_test::ClientWindow;
using display_test::startDisplay;
using display_test::waitUntil;

constexpr int kOutOfSight = 704;

struct Place {
  int x = -1;
  int y = -1;
  int width = 0;
  int height = 0;
};

Place placeOf(const ClientWindow& client) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(client.display(), client.window(), &attributes);
  return {attributes.x, attributes.y, attributes.width, attributes.height};
}

bool isAt(const ClientWindow& client, int x, int y) {
  return waitUntil([&] {
    const Place place = placeOf(client);
    return place.x == x && place.y == y;
  });
}

// The first window keeps the screen; every later one maps out of sight and stays there
// whatever it asks, though its size and height are its own; once the first is gone, the next
// window to map has the screen.
TEST(WindowKeeper, TheFirstWindowKeepsTheScreenAndLaterOnesMapOutOfSight) {
  auto display = startDisplay(640, 480);
  ASSERT_TRUE(display);
  auto keeper = host::WindowKeeper::start(display->access(), kOutOfSight);
  ASSERT_TRUE(keeper) << keeper.error().message;

  auto served = std::make_unique<ClientWindow>(display->access(), 0, 0, 640, 480, 0);
  EXPECT_TRUE(isAt(*served, 0, 0));
  ClientWindow popup(display->access(), 40, 50, 200, 100, 0, ClientWindow::Wait::kMapped);
  EXPECT_TRUE(isAt(popup, kOutOfSight, 50));

  XMoveResizeWindow(popup.display(), popup.window(), 10, 20, 300, 150);
  XSync(popup.display(), False);
  EXPECT_TRUE(waitUntil([&] {
    const Place place = placeOf(popup);
    return place.x == kOutOfSight && place.y == 20 && place.width == 300 && place.height == 150;
  }));
  // The served window is sized and moved as asked.
  XMoveResizeWindow(served->display(), served->window(), 0, 0, 320, 240);
  XSync(served->display(), False);
  EXPECT_TRUE(waitUntil([&] { return placeOf(*served).width == 320; }));

  served.reset();
  ClientWindow next(display->access(), 0, 0, 640, 480, 0);
  EXPECT_TRUE(isAt(next, 0, 0));
}

TEST(WindowKeeper, OnlyOneClientCanKeepTheWindows) {
  auto display = startDisplay(320, 240);
  ASSERT_TRUE(display);
  auto first = host::WindowKeeper::start(display->access(), 400);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_FALSE(host::WindowKeeper::start(display->access(), 400));
}

}  // namespace
