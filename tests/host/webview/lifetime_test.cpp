// The browser's life: cannot start, ends with the host (recovery_test.cpp: dies under it).

#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "shared_browser.h"

namespace webview_test {
namespace {

bool processGone(int pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

TEST(HostLifetime, AnUnstartableBrowserGivesBrowserUnavailable) {
  host::HostOptions options = testHostOptions({});
  options.browser.executable = "/nonexistent/chromium";
  HostHarness harness(options);
  const MethodResult result = harness.initialize();
  ASSERT_EQ(result.kind, MethodResult::Kind::Error) << describe(result);
  EXPECT_EQ(result.errorCode, protocol::error_code::kBrowserUnavailable);
  EXPECT_TRUE(result.errorMessage && !result.errorMessage->empty());
}

TEST(HostLifetime, NoBrowserProcessOutlivesTheHost) {
  HostHarness harness(testHostOptions({}));
  auto view = harness.openView();
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->load("data:text/html,<p>bye</p>"));
  const int pid = harness.webviewHost()->browserPid();
  ASSERT_GT(pid, 0);
  ASSERT_FALSE(processesWithArgument(harness.profileDir()).empty());

  harness.destroyHost();
  EXPECT_TRUE(processGone(pid));
  EXPECT_EQ(processesWithArgument(harness.profileDir()), std::vector<int>{});
  // Calls after the host has gone get an answer, not silence.
  const MethodResult result = view->call(method::kReload);
  EXPECT_NE(result.kind, MethodResult::Kind::Success) << describe(result);
}

}  // namespace
}  // namespace webview_test
