// A window a page opened, on a desktop: an Xvfb display of the test's own with openbox managing
// the windows, the app's window code on the xcb platform, and the test as the host (a scripted
// fake host for the window's view). What the window manager makes of the window: stacked above
// the main window, at the size asked, input reaching the window's view, and its close button
// asking the host instead of closing.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "child_process.h"
#include "child_window_fixture.h"
#include "x_display.h"

namespace {

e2e::VirtualDisplay* desktopDisplay = nullptr;

class ChildWindowOnDesktop : public testing_support::ChildWindowFixture {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(x.open(*desktopDisplay, &error)) << error;
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_TRUE(e2e::runCommand(args, desktopDisplay->clientEnvironment()).has_value())
        << "xdotool " << args[1] << " failed";
  }

  // Where `id` is in the window manager's stacking order, bottom first; -1: not managed.
  int stackingIndex(unsigned long id) {
    const auto stacking = x.clientStacking();
    const auto found = std::find(stacking.begin(), stacking.end(), id);
    return found == stacking.end() ? -1 : static_cast<int>(found - stacking.begin());
  }

  bool stackedAbove(unsigned long upper, unsigned long lower) {
    const int lowerIndex = stackingIndex(lower);
    return lowerIndex >= 0 && stackingIndex(upper) > lowerIndex;
  }

  e2e::XConnection x;
};

TEST_F(ChildWindowOnDesktop, StaysAboveTheMainWindowTakesInputAndClosesWhenTheHostSays) {
  showMainWindow({40, 40, 1000, 700});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QPointer<portal::ChildWindow> child =
      openWindow(12, {{"width", 500}, {"height", 360}, {"left", 600}, {"top", 300}});
  ASSERT_TRUE(child);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(child));
  const unsigned long mainId = window.winId();
  const unsigned long childId = child->winId();
  ASSERT_TRUE(testing_support::runUntil([&] { return stackedAbove(childId, mainId); }))
      << "child " << stackingIndex(childId) << ", main " << stackingIndex(mainId);

  // The size asked for, where it was asked (the frame's corner), on screen.
  const std::optional<e2e::WindowGeometry> placed = x.geometry(childId);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->width, 500);
  EXPECT_EQ(placed->height, 360);
  EXPECT_GE(placed->x, 600);
  EXPECT_GE(placed->y, 300);
  EXPECT_LT(placed->x, 600 + 20) << "no more than a frame's border away";
  EXPECT_LT(placed->y, 300 + 60) << "no more than a title bar away";

  // Clicking the main window activates it; its child stays on top all the same.
  xdotool({"mousemove", "100", "200"});
  xdotool({"click", "1"});
  ASSERT_TRUE(testing_support::runUntil([&] { return window.isActiveWindow(); }));
  testing_support::runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(stackedAbove(childId, mainId));

  // A click and typing in the window reach its view.
  ASSERT_TRUE(
      testing_support::runUntil([&] { return !popup(12).commandsNamed("setSize").empty(); }));
  popup(12).clearCalls();
  xdotool({"mousemove", std::to_string(placed->x + 120), std::to_string(placed->y + 90)});
  xdotool({"click", "1"});
  ASSERT_TRUE(testing_support::runUntil([&] { return child->isActiveWindow(); }));
  xdotool({"type", "--delay", "40", "ok"});
  ASSERT_TRUE(testing_support::runUntil([&] {
    return popup(12).commandsNamed("setPointerButton").size() == 2 &&
           popup(12).commandsNamed("keyEvent").size() == 4;
  })) << testing::PrintToString(popup(12).received());
  std::string typed;
  for (const auto& key : popup(12).commandsNamed("keyEvent")) {
    const messaging::Map& event = key.arguments.asMap();
    if (event.find("type")->asString() == "keyDown") typed += event.find("text")->asString();
  }
  EXPECT_EQ(typed, "ok");

  // The close button asks the host; the window stays until the host says the view ended.
  x.askToClose(childId);
  ASSERT_TRUE(testing_support::runUntil([&] { return !browserUi.closeRequests().empty(); }));
  EXPECT_EQ(browserUi.closeRequests(), std::vector<std::int64_t>{12});
  testing_support::runUntil([] { return false; }, std::chrono::milliseconds(300));
  ASSERT_TRUE(child);
  EXPECT_TRUE(x.geometry(childId).has_value()) << "still mapped";
  EXPECT_GE(stackingIndex(childId), 0);

  closeWindow(12);
  EXPECT_TRUE(testing_support::runUntil([&] { return child.isNull(); }));
  EXPECT_TRUE(testing_support::runUntil([&] { return stackingIndex(childId) < 0; }));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(browserUi.closeRequests().size(), 1u);
}

}  // namespace

bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 100; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// The display and its window manager are the whole program's: the QApplication connects once.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char pattern[] = "/tmp/portal-desktop-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string workDir = pattern;
  int status = 1;
  {
    std::string error;
    e2e::VirtualDisplay display;
    e2e::ChildProcess windowManager;
    e2e::XConnection x;
    e2e::ChildOptions options;
    options.args = {"openbox", "--sm-disable"};
    options.logFile = workDir + "/openbox.log";
    if (!display.start(workDir, 1400, 900, &error) || !x.open(display, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
    } else {
      options.environment = display.clientEnvironment();
      options.environment["HOME"] = workDir;
      if (!windowManager.start(options, &error)) {
        std::fprintf(stderr, "openbox: %s\n", error.c_str());
      } else if (!waitFor([&] { return x.hasWindowManager(); })) {
        std::fprintf(stderr, "openbox did not start (see %s)\n", options.logFile.c_str());
      } else {
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::setenv("XAUTHORITY", display.authFile().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::unsetenv("QT_SCALE_FACTOR");
        desktopDisplay = &display;
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
      }
    }
    x.close();
    windowManager.stop(std::chrono::seconds(5));
    display.stop();
  }
  std::filesystem::remove_all(workDir);
  return status;
}
