// The app killed at moments of its start-up leaves nothing running: within 2 s of the kill no
// browser, X server or guardian of that run is left, whichever signal and frame source.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "startup_kill.h"
#include "x_display.h"

namespace e2e {
namespace {

constexpr double kLeftoverLimitMs = 2000;

int countOf(const std::vector<RunProcess>& processes, const std::string& name) {
  return static_cast<int>(std::count_if(processes.begin(), processes.end(),
                                        [&](const RunProcess& p) { return p.name == name; }));
}

using Processes = const std::vector<RunProcess>&;
// Given the run's processes, the test's display and the milliseconds since the app's start.
using MomentTest = std::function<bool(Processes, XConnection&, double)>;

struct Moment {
  const char* name;
  int signal;
  const char* source;  // PORTAL_FRAME_SOURCE
  MomentTest reached;
};

// `delayMs` after the run first has `count` processes named `name`.
MomentTest after(const char* name, int count, double delayMs) {
  return [=, since = -1.0](Processes p, XConnection&, double elapsedMs) mutable {
    if (since < 0 && countOf(p, name) >= count) since = elapsedMs;
    return since >= 0 && elapsedMs >= since + delayMs;
  };
}

class AppKilledDuringStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/portal-kill-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    workDir_ = pattern;
    std::string error;
    ASSERT_TRUE(display_.start(workDir_, 1280, 800, &error)) << error;
    ASSERT_TRUE(x_.open(display_, &error)) << error;
  }
  void TearDown() override {
    x_.close();
    display_.stop();
    std::filesystem::remove_all(workDir_);
  }

  std::string workDir_;
  VirtualDisplay display_;
  XConnection x_;
};

TEST_F(AppKilledDuringStartup, NothingOfTheRunOutlivesTheAppByMoreThanTwoSeconds) {
  auto always = [](Processes, XConnection&, double) { return true; };
  auto windowShown = [](Processes, XConnection& x, double) {
    return x.findWindow("Tavrin Digital HRMS Portal").has_value();
  };
  const Moment moments[] = {
      {"at once", SIGKILL, "display", always},
      {"private display starting", SIGKILL, "display", after("Xvfb", 1, 0)},
      {"browser just started", SIGKILL, "display", after("chromium", 1, 0)},
      // From its two zygotes' start for some 30 ms, a kill used to leave the browser 7 s: it
      // ignored its pipe's end and SIGTERM there.
      {"browser's zygotes started", SIGKILL, "display", after("chromium", 3, 0)},
      {"10 ms after the zygotes", SIGKILL, "display", after("chromium", 3, 10)},
      {"20 ms after the zygotes", SIGKILL, "display", after("chromium", 3, 20)},
      {"browser's zygotes started", SIGKILL, "screencast", after("chromium", 3, 0)},
      {"window shown", SIGKILL, "display", windowShown},
      {"browser just started", SIGKILL, "screencast", after("chromium", 1, 0)},
      {"window shown", SIGKILL, "screencast", windowShown},
      {"at once", SIGTERM, "display", always},
      {"browser just started", SIGTERM, "display", after("chromium", 1, 0)},
      {"browser's zygotes started", SIGTERM, "display", after("chromium", 3, 0)},
      {"window shown", SIGTERM, "display", windowShown},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(std::string(moment.name) + ", " +
                 (moment.signal == SIGKILL ? "SIGKILL" : "SIGTERM") + ", " + moment.source);
    e2e::StartupKill kill;
    kill.binary = PORTAL_BINARY;
    kill.signal = moment.signal;
    kill.frameSource = moment.source;
    kill.waitMs = kLeftoverLimitMs;
    kill.moment = [&](Processes processes, double elapsedMs) {
      return moment.reached(processes, x_, elapsedMs);
    };
    const StartupKillResult result = killDuringStartup(display_, workDir_, kill);
    ASSERT_TRUE(result.error.empty()) << result.error;
    std::cout << moment.name << " (" << moment.source << ", signal " << moment.signal
              << "): killed at " << static_cast<int>(result.killedAtMs) << " ms with "
              << describe(result.atKill) << "; all gone " << static_cast<int>(result.leftoverMs)
              << " ms later\n";
    EXPECT_TRUE(result.reached) << "the moment did not come; at the kill: "
                                << describe(result.atKill);
    EXPECT_TRUE(result.left.empty())
        << describe(result.left) << " still running " << kLeftoverLimitMs
        << " ms after the kill at " << result.killedAtMs << " ms (then: " << describe(result.atKill)
        << ")";
  }
}

}  // namespace
}  // namespace e2e
