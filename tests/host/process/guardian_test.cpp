// The guardian ends its child with the app: a child that heeds neither its pipe's end nor
// SIGTERM (as Chromium in its first moments) is gone within about a second of the app's death,
// while an app that merely drops it still gives it its grace period.

#include "host/process/guardian.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "host/process/guardian_reports.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGraceMs = 5000;

bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* file = std::fopen(path, "r");
  if (!file) return true;
  char text[512] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const char* close = std::strrchr(text, ')');
  return got == 0 || !close || close[2] == 'Z';
}

// A stand-in for the app, in a process of its own: starts a child that ignores SIGTERM under a
// guardian with kGraceMs of grace, reports the child's pid, then, if `dropAfterStart`, closes
// the lifeline as the app does when it drops a child, and waits to be killed.
struct FakeApp {
  pid_t pid = -1;
  pid_t child = -1;
};

FakeApp startFakeApp(bool dropAfterStart) {
  int report[2];
  EXPECT_EQ(::pipe(report), 0);
  FakeApp app;
  app.pid = ::fork();
  if (app.pid == 0) {
    ::close(report[0]);
    auto started =
        host::startGuardedProcess("/bin/sh", {"-c", "trap '' TERM; exec sleep 60"}, kGraceMs);
    pid_t child = -1;
    host::GuardianRecord record{};
    std::string tail;
    if (started &&
        host::readGuardianRecord(started->statusFd, host::nowMs() + 10000, &record, &tail) ==
            host::ReadResult::kDone &&
        record.kind == host::GuardianReport::kStarted) {
      child = record.value;
    }
    [[maybe_unused]] const ssize_t put = ::write(report[1], &child, sizeof child);
    if (started && dropAfterStart) ::close(started->lifelineFd);
    for (;;) ::pause();
  }
  ::close(report[1]);
  EXPECT_EQ(::read(report[0], &app.child, sizeof app.child),
            static_cast<ssize_t>(sizeof app.child));
  ::close(report[0]);
  return app;
}

double msUntilGone(pid_t pid, double limitMs) {
  const auto start = Clock::now();
  for (;;) {
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (gone(pid) || elapsed > limitMs) return elapsed;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void killApp(const FakeApp& app) {
  ::kill(app.pid, SIGKILL);
  ::waitpid(app.pid, nullptr, 0);
}

TEST(Guardian, AChildThatIgnoresItsEndGoesWithinASecondOfTheAppsDeath) {
  const FakeApp app = startFakeApp(false);
  ASSERT_GT(app.child, 0);
  ASSERT_FALSE(gone(app.child));
  killApp(app);
  const double ms = msUntilGone(app.child, 4000);
  EXPECT_LT(ms, host::kOrphanKillMs + 700) << "the child outlived the app by " << ms << " ms";
}

TEST(Guardian, AChildDroppedByALiveAppHasItsGraceAndGoesWhenTheAppDies) {
  const FakeApp app = startFakeApp(true);
  ASSERT_GT(app.child, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(gone(app.child)) << "the child lost its grace period while the app lived";
  killApp(app);
  const double ms = msUntilGone(app.child, 4000);
  EXPECT_LT(ms, host::kOrphanKillMs + 700) << "the child outlived the app by " << ms << " ms";
}

}  // namespace
