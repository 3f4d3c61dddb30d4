// The app end to end: the `portal` binary under Xvfb with the real web view host, Chromium and
// the demo portal. Signs in with the keyboard and mouse as a user would, then checks what the
// screen and the X server's mouse cursor show.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "child_process.h"
#include "screenshot.h"
#include "tests/support/demo_portal.h"
#include "x_display.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kDemoOrigin = "https://localhost:18443";
constexpr int kDemoPort = 18443;
constexpr const char* kWindowTitle = "Tavrin Digital HRMS Portal";
constexpr int kSurfaceInset = 6;

// The demo portal's house colours (tests/fixtures/demo_portal/layout.py).
constexpr Rgb kHeaderNavy{0x0b, 0x2a, 0x4a};
constexpr Rgb kTableRule{0xe1, 0xe6, 0xec};
constexpr Rgb kWhite{0xff, 0xff, 0xff};

// Link blue (#0050d0), also where the frame's compression has washed a thin underline out to a
// dull navy: darker than the page, clearly bluer than the text (#1d2733).
PixelTest linkBlue() {
  return [](Rgb p) { return (p.r * 299 + p.g * 587 + p.b * 114) / 1000 < 170 && p.b - p.r >= 40; };
}

bool poll(const std::function<bool()>& done, std::chrono::milliseconds timeout,
          std::chrono::milliseconds interval = 150ms) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class PortalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(PORTAL_ORIGIN) != kDemoOrigin) {
      GTEST_SKIP() << "this build opens " << PORTAL_ORIGIN << ", not the demo portal at "
                   << kDemoOrigin << "; configure with scripts/configure.sh to run this test";
    }
    char pattern[] = "/tmp/portal-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    workDir_ = pattern;
    artifactDir_ = std::string(E2E_ARTIFACT_DIR);
    std::filesystem::create_directories(artifactDir_);

    std::string error;
    testing_support::DemoPortalOptions options;
    options.requireSignIn = true;
    options.port = kDemoPort;
    portal_ = std::make_unique<testing_support::DemoPortal>(options);
    ASSERT_TRUE(portal_->start(&error))
        << error << " (the app is built for port " << kDemoPort << ": is it in use?)";
    if (std::string(PORTAL_TRUSTED_SPKI).find(portal_->spki()) == std::string::npos) {
      GTEST_SKIP() << "this build does not trust the demo certificate " << portal_->spki()
                   << "; configure with scripts/configure.sh to run this test";
    }
    ASSERT_TRUE(display_.start(workDir_, 1400, 900, &error)) << error;
    ASSERT_TRUE(x_.open(display_, &error)) << error;
  }

  void TearDown() override {
    if (HasFailure()) {
      if (!lastShot_.empty()) {
        savePng(lastShot_, artifactDir_ + "/failure.png");
        std::cerr << "last screenshot: " << artifactDir_ << "/failure.png\n";
      }
      std::ifstream log(workDir_ + "/portal.log");
      std::cerr << "portal log:\n" << log.rdbuf() << "\n";
    }
    app_.stop(5s);
    x_.close();
    display_.stop();
    if (portal_) portal_->stop();
    if (!workDir_.empty()) std::filesystem::remove_all(workDir_);
  }

  std::string profileRoot() const { return workDir_ + "/data"; }

  void startApp() {
    ChildOptions options;
    options.args = {PORTAL_BINARY};
    options.environment = display_.clientEnvironment();
    options.environment["XDG_DATA_HOME"] = profileRoot();
    options.environment["QT_QPA_PLATFORM"] = "xcb";
    options.environment["QT_SCALE_FACTOR"] = std::nullopt;
    options.logFile = workDir_ + "/portal.log";
    std::string error;
    ASSERT_TRUE(app_.start(options, &error)) << error;
  }

  // Runs xdotool on the test's display.
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_TRUE(runCommand(args, display_.clientEnvironment()).has_value())
        << "xdotool " << args[1] << " failed";
  }
  void moveTo(int surfaceX, int surfaceY) {
    xdotool({"mousemove", std::to_string(surface_.x + surfaceX),
             std::to_string(surface_.y + surfaceY)});
  }
  void clickAt(int surfaceX, int surfaceY) {
    moveTo(surfaceX, surfaceY);
    xdotool({"click", "1"});
  }

  // The web view's area of the window (inside the margin of 6).
  Screenshot grabSurface() {
    lastShot_ = x_.grab(surface_.x, surface_.y, surface_.width, surface_.height);
    return lastShot_;
  }

  // The portal's dark header bar across the top of the page, below our buttons and badge.
  bool showsHeaderBar(const Screenshot& shot) const {
    const int y = 50;
    const ColourRun run = longestRun(shot, y, nearColour(kHeaderNavy, 24), 80, shot.width - 80);
    return run.length > (shot.width - 160) * 9 / 10;
  }
  // The edges of the sign-in form's text fields: grey borders, or a dark focus ring, as long as
  // a field is wide (the header bar above is far longer, the button far shorter).
  static std::vector<Line> fieldEdges(const Screenshot& shot) {
    return horizontalLines(shot, darkerThan(205), 250, 600, 60);
  }
  static int widestWhiteRun(const Screenshot& shot) {
    int widest = 0;
    for (int y = 60; y < shot.height; y += 4) {
      widest = std::max(widest, longestRun(shot, y, nearColour(kWhite, 6), 0, shot.width).length);
    }
    return widest;
  }
  bool waitForStillSurface(Screenshot* still) {
    Screenshot previous = grabSurface();
    return poll(
        [&] {
          Screenshot now = grabSurface();
          const bool stable = differingShare(previous, now, 8) < 0.001;
          previous = now;
          if (stable) *still = now;
          return stable;
        },
        20s, 400ms);
  }

  std::string workDir_;
  std::string artifactDir_;
  std::unique_ptr<testing_support::DemoPortal> portal_;
  VirtualDisplay display_;
  XConnection x_;
  ChildProcess app_;
  WindowGeometry surface_;
  Screenshot lastShot_;
};

TEST_F(PortalEndToEnd, SignInFollowALinkAndScrollTheLongTable) {
  const auto started = Clock::now();
  startApp();

  // The window appears with the title the host process gives it, 1280 by 800.
  std::optional<WindowGeometry> window;
  ASSERT_TRUE(poll([&] { return (window = x_.findWindow(kWindowTitle)).has_value(); }, 20s))
      << "no window titled \"" << kWindowTitle << "\"";
  EXPECT_EQ(window->width, 1280);
  EXPECT_EQ(window->height, 800);
  surface_ = {window->id, window->x + kSurfaceInset, window->y + kSurfaceInset,
              window->width - 2 * kSurfaceInset, window->height - 2 * kSurfaceInset};
  x_.focus(window->id);

  // The sign-in page: the portal's header and a form with two text fields.
  Screenshot shot;
  ASSERT_TRUE(poll(
      [&] {
        shot = grabSurface();
        return showsHeaderBar(shot) && fieldEdges(shot).size() >= 4;
      },
      60s))
      << "the sign-in page never showed";
  std::printf("sign-in page on screen %.1f s after start\n", secondsSince(started));
  savePng(shot, artifactDir_ + "/1-sign-in.png");

  // Each field is drawn as a top and a bottom edge: click between them and type.
  const std::vector<Line> borders = fieldEdges(shot);
  const int fieldX = borders[0].run.x + borders[0].run.length / 2;
  clickAt(fieldX, (borders[0].y + borders[1].y) / 2);
  xdotool({"type", "--delay", "40", "demo"});
  clickAt(fieldX, (borders[2].y + borders[3].y) / 2);
  xdotool({"type", "--delay", "40", "demo123"});
  xdotool({"key", "Return"});

  // The dashboard: no form any more, and its cards are far wider than the sign-in card.
  ASSERT_TRUE(poll(
      [&] {
        shot = grabSurface();
        return showsHeaderBar(shot) && fieldEdges(shot).empty() && widestWhiteRun(shot) > 700;
      },
      30s))
      << "the dashboard never showed after signing in";
  ASSERT_TRUE(waitForStillSurface(&shot));
  savePng(shot, artifactDir_ + "/2-dashboard.png");

  // The mouse cursor follows the page. Our own buttons show the pointing hand; so must a link.
  xdotool({"mousemove", std::to_string(window->x + 32), std::to_string(window->y + 32)});
  std::optional<CursorLook> hand;
  ASSERT_TRUE(poll([&] { return (hand = x_.cursor()).has_value(); }, 5s)) << "no XFixes";
  std::this_thread::sleep_for(300ms);
  hand = x_.cursor();
  moveTo(40, 400);  // the page's plain background beside the cards
  std::optional<CursorLook> plain;
  ASSERT_TRUE(poll([&] { return (plain = x_.cursor()) && !(*plain == *hand); }, 10s))
      << "the cursor over the page's background is still " << describe(*hand);

  // The first link (Payslips): the first row of link-blue text below the header.
  int linkX = -1, linkY = -1;
  for (int y = 70; y < shot.height && linkY < 0; ++y) {
    long sumX = 0, count = 0;
    for (int x = 0; x < shot.width; ++x) {
      if (linkBlue()(shot.at(x, y))) sumX += x, ++count;
    }
    if (count >= 15) linkX = static_cast<int>(sumX / count), linkY = y + 5;  // into the word
  }
  ASSERT_GE(linkY, 0) << "no link on the dashboard";
  moveTo(linkX, linkY);
  std::optional<CursorLook> overLink;
  EXPECT_TRUE(poll([&] { return (overLink = x_.cursor()) && *overLink == *hand; }, 10s))
      << "over the link the cursor is " << (overLink ? describe(*overLink) : "unknown")
      << ", not the hand " << describe(*hand);
  moveTo(40, 400);
  EXPECT_TRUE(poll([&] { return (plain = x_.cursor()) && !(*plain == *hand); }, 10s))
      << "the hand stayed after leaving the link";

  // The first link is the payslips: a table of 200 rows, far longer than the window.
  clickAt(linkX, linkY);
  ASSERT_TRUE(poll(
      [&] {
        shot = grabSurface();
        return showsHeaderBar(shot) &&
               horizontalLines(shot, nearColour(kTableRule, 10), 800).size() >= 8;
      },
      30s))
      << "the payslip table never showed";
  Screenshot before;
  ASSERT_TRUE(waitForStillSurface(&before));
  savePng(before, artifactDir_ + "/3-payslips.png");

  // Three notches of the wheel over the table scroll the page down: the header leaves the top.
  moveTo(surface_.width / 2, surface_.height / 2);
  xdotool({"click", "--repeat", "3", "--delay", "80", "5"});
  ASSERT_TRUE(poll(
      [&] {
        shot = grabSurface();
        return differingShare(before, shot, 12) > 0.05 && !showsHeaderBar(shot);
      },
      15s))
      << "the wheel did not scroll the table";
  ASSERT_TRUE(waitForStillSurface(&shot));
  savePng(shot, artifactDir_ + "/4-payslips-scrolled.png");
  std::printf("journey done %.1f s after start\n", secondsSince(started));

  // Quitting the app ends Chromium too: only the app is signalled.
  const std::optional<int> status = app_.terminate(15s);
  ASSERT_TRUE(status.has_value()) << "the app did not quit on SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_TRUE(poll([&] { return processesMentioning(profileRoot()).empty(); }, 10s))
      << processesMentioning(profileRoot()).size() << " browser processes left behind";
}

}  // namespace
}  // namespace e2e
