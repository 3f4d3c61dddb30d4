// Launch failures and the guardian's handling of browsers that misbehave, with small stand-in
// programs instead of Chromium: each case needs a browser that does one wrong thing.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/thread_task_runner.h"
#include "host/devtools/browser_process.h"
#include "tests/host/devtools/process_scan.h"

namespace host {
namespace {

// Gives each test a scratch directory for its fake browser and a profile path inside it. That path
// also serves as the mark by which leftover processes are found, because it appears on their
// command lines.
class LaunchFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/devtools-launch-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    options.profileDir = root + "/profile";
    options.startupTimeoutMs = 5000;
  }
  void TearDown() override {
    // Must come before the removal: a dropped browser can outlive its object and still be using
    // the profile.
    waitForDroppedBrowsers(options.profileDir);
    std::filesystem::remove_all(root);
  }

  std::string writeScript(const std::string& name, const std::string& body) {
    const std::string path = root + "/" + name;
    // The stream is a temporary, so the script is closed before it is launched; Linux refuses to
    // execute a file that is still open for writing.
    std::ofstream(path) << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // For launches that must fail. EXPECT is used because ASSERT cannot return from a function with
  // a result; an unexpected success therefore yields a default error, and the browser is dropped
  // on return.
  base::Error launchError() {
    auto browser = BrowserProcess::launch(options, runner);
    EXPECT_FALSE(browser);
    return browser ? base::Error{} : browser.error();
  }

  std::shared_ptr<base::ThreadTaskRunner> runner = std::make_shared<base::ThreadTaskRunner>();
  BrowserOptions options;
  std::string root;
};

TEST_F(LaunchFailureTest, MissingBrowserIsNamed) {
  // PATH is pointed at the scratch directory, which holds no chromium, so one installed on the
  // machine cannot be found. The old value is back before any check runs.
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", root.c_str(), 1);
  options.executable = "chromium";  // a test's choice: the app names a fixed path
  const base::Error error = launchError();
  ::setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(error.code, base::ErrorCode::kSystem);
  EXPECT_EQ(error.message, "chromium not found in PATH");

  options.executable = root + "/nowhere/chromium";
  EXPECT_EQ(launchError().message, root + "/nowhere/chromium not found or not executable");
}

TEST_F(LaunchFailureTest, UnrunnableBrowserReportsTheSystemError) {
  // The file exists and is executable, so the lookup succeeds and the failure comes from exec
  // itself: the kernel reports the missing interpreter as "No such file or directory".
  options.executable = writeScript("broken", "#!/nonexistent/interpreter\n");
  EXPECT_EQ(launchError().message, "cannot start broken: No such file or directory");
}

TEST_F(LaunchFailureTest, BrowserThatExitsAtOnceReportsStatusAndLastStderrLines) {
  options.executable = writeScript("crashy", R"(#!/bin/sh
for i in 1 2 3 4 5 6 7 8 9 10; do echo "line $i" >&2; done
exit 3
)");
  const base::Error error = launchError();
  EXPECT_EQ(error.code, base::ErrorCode::kClosed);
  // Of the ten lines written, the message keeps the last six, 5 to 10, after the exit status.
  EXPECT_EQ(error.message,
            "crashy exited with status 3: line 5\nline 6\nline 7\nline 8\nline 9\nline 10");
}

TEST_F(LaunchFailureTest, BrowserGetsOnlyItsPipesAndACleanSignalState) {
  // Leak bait: a descriptor without close-on-exec, a blocked and an ignored signal.
  const int stray = ::open("/dev/null", O_RDONLY);
  sigset_t usr1, previous;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // Blocked signals and ignored signals both survive fork and exec, so the child starts clean only
  // if the launch resets them. The old mask is kept to be restored below.
  pthread_sigmask(SIG_BLOCK, &usr1, &previous);
  ::signal(SIGUSR2, SIG_IGN);
  // This helper, started as the browser, prints what it inherited to stderr and exits with 7, so
  // its report comes back inside the launch error.
  options.executable = BROWSER_HOLDER_PATH;
  const std::string error = launchError().message;
  ::signal(SIGUSR2, SIG_DFL);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(stray);
  // The stray descriptor would show up as an extra number in fds. The browser reads from 3 and
  // writes to 4, and deathsig=9 is SIGKILL, sent by the kernel when its parent dies.
  EXPECT_EQ(error,
            "devtools_browser_holder exited with status 7: fds=0,1,2,3,4 fd3=read-pipe "
            "fd4=write-pipe blocked=none ignored=none own-group=yes deathsig=9");
}

TEST_F(LaunchFailureTest, SilentBrowserTimesOutAndItsWholeTreeIsKilled) {
  // Ignores SIGTERM, never answers, and starts a process in a session of its own, out of reach
  // of any signal to the browser's group. Both carry the profile path on their command line.
  options.executable = writeScript("silent", R"(#!/bin/sh
trap '' TERM
setsid sh -c 'while :; do sleep 1; done' escapee "$@" &
echo "silent browser waiting" >&2
while :; do sleep 1; done
)");
  // Short limits keep the test quick: half a second without an answer, then 300 ms of grace before
  // force is used.
  options.startupTimeoutMs = 500;
  options.shutdownGraceMs = 300;
  const auto start = std::chrono::steady_clock::now();
  const base::Error error = launchError();
  EXPECT_EQ(error.code, base::ErrorCode::kTimeout);
  EXPECT_EQ(error.message, "timed out waiting for silent (silent browser waiting)");
  std::printf("[ figures  ] timeout and forced shutdown took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
  // Checked without waitForDroppedBrowsers: a failed launch must have cleared the whole tree,
  // including the process in its own session, by the time it returns.
  EXPECT_TRUE(testing::processesWithArgument(options.profileDir).empty());
}

TEST_F(LaunchFailureTest, DroppingABrowserThatIgnoresSigtermReturnsAtOnceAndItGoesLater) {
  // Answers the handshake, then ignores both its pipe closing and SIGTERM.
  options.executable = writeScript("stubborn", R"(#!/bin/bash
trap '' TERM
read -r -d '' request <&3
printf '{"id":0,"result":{"product":"Stubborn/1"}}\0' >&4
while :; do sleep 1; done
)");
  // Longer than the 100 ms allowed for the drop below, so a drop that sat out the grace period
  // would fail the test.
  options.shutdownGraceMs = 200;
  auto launched = BrowserProcess::launch(options, runner);
  ASSERT_TRUE(launched) << launched.error().message;
  std::unique_ptr<BrowserProcess> browser = std::move(*launched);

  const auto start = std::chrono::steady_clock::now();
  browser.reset();
  const auto dropMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  EXPECT_LT(dropMs, 100) << "the drop waited for the browser";
  // Taken while the script is still within its grace period. An empty list would leave the loop
  // below nothing to check, which is why it counts as a failure.
  const auto tree = testing::processesWithArgument(options.profileDir);
  EXPECT_FALSE(tree.empty()) << "gone before SIGKILL was due: did it ignore SIGTERM?";

  waitForDroppedBrowsers(options.profileDir);
  // Checks the very processes recorded above; the search that follows also catches any started
  // since then.
  for (const auto& process : tree) EXPECT_FALSE(testing::stillRunning(process)) << process.pid;
  EXPECT_TRUE(testing::processesWithArgument(options.profileDir).empty());
}

}  // namespace
}  // namespace host
