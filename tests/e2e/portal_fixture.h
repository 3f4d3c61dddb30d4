#pragma once

// The fixture of the end-to-end tests: the `portal` binary under an Xvfb display of the test's
// own, with the demo portal on the port the app is built for, and the means to look at the screen
// and act on it as a user would.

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
inline PixelTest linkBlue() {
  return [](Rgb p) { return (p.r * 299 + p.g * 587 + p.b * 114) / 1000 < 170 && p.b - p.r >= 40; };
}

inline bool poll(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                 std::chrono::milliseconds interval = 150ms) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

inline double secondsSince(Clock::time_point start) {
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
    options.landingPage = landingPage();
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
      std::cerr << "portal log:\n" << portalLog() << "\n";
    }
    app_.stop(5s);
    x_.close();
    display_.stop();
    if (portal_) portal_->stop();
    if (!workDir_.empty()) std::filesystem::remove_all(workDir_);
  }

  // The page signing in leads to; empty: the dashboard.
  virtual std::string landingPage() const { return {}; }

  std::string portalLog() const {
    std::ifstream in(workDir_ + "/portal.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::string profileRoot() const { return workDir_ + "/data"; }
  std::string homeDir() const { return workDir_ + "/home"; }
  std::string runtimeDir() const { return workDir_ + "/run"; }

  void startApp() {
    ChildOptions options;
    options.args = {PORTAL_BINARY};
    options.environment = display_.clientEnvironment();
    options.environment["XDG_DATA_HOME"] = profileRoot();
    // Downloads go to $HOME/Downloads, printouts under the runtime folder.
    std::filesystem::create_directories(homeDir());
    std::filesystem::create_directories(runtimeDir());
    std::filesystem::permissions(runtimeDir(), std::filesystem::perms::owner_all);
    options.environment["HOME"] = homeDir();
    options.environment["XDG_RUNTIME_DIR"] = runtimeDir();
    options.environment["XDG_CONFIG_HOME"] = homeDir() + "/.config";
    options.environment["XDG_DOWNLOAD_DIR"] = std::nullopt;
    options.environment["QT_QPA_PLATFORM"] = "xcb";
    options.environment["QT_SCALE_FACTOR"] = std::nullopt;
    for (const auto& [name, value] : appEnvironment_) options.environment[name] = value;
    options.logFile = workDir_ + "/portal.log";
    std::string error;
    ASSERT_TRUE(app_.start(options, &error)) << error;
  }

  // Waits for the app's window, notes where it and its surface are, and gives it the keyboard.
  void takeWindow() {
    std::optional<WindowGeometry> window;
    ASSERT_TRUE(poll([&] { return (window = x_.findWindow(kWindowTitle)).has_value(); }, 20s))
        << "no window titled \"" << kWindowTitle << "\"";
    window_ = *window;
    surface_ = {window->id, window->x + kSurfaceInset, window->y + kSurfaceInset,
                window->width - 2 * kSurfaceInset, window->height - 2 * kSurfaceInset};
    x_.focus(window->id);
  }

  // Starts the app, finds its window and, once the sign-in page shows, signs in with the demo
  // account; the caller waits for the page that follows.
  void startAndSignIn() {
    startApp();
    ASSERT_NO_FATAL_FAILURE(takeWindow());
    Screenshot shot;
    ASSERT_TRUE(poll(
        [&] {
          shot = grabSurface();
          return fieldEdges(shot).size() >= 4;
        },
        60s))
        << "the sign-in page never showed";
    const std::vector<Line> borders = fieldEdges(shot);
    const int fieldX = borders[0].run.x + borders[0].run.length / 2;
    clickAt(fieldX, (borders[0].y + borders[1].y) / 2);
    xdotool({"type", "--delay", "40", "demo"});
    clickAt(fieldX, (borders[2].y + borders[3].y) / 2);
    xdotool({"type", "--delay", "40", "demo123"});
    xdotool({"key", "Return"});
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
  // Set before startApp: more of the app's environment.
  std::map<std::string, std::optional<std::string>> appEnvironment_;
  WindowGeometry window_;  // the app's window, once takeWindow found it
  WindowGeometry surface_;
  Screenshot lastShot_;
};

}  // namespace e2e
