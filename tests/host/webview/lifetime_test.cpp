// The browser's life: cannot start, dies under the host, ends with the host.

#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "protocol/webview_protocol.h"
#include "shared_browser.h"

namespace webview_test {
namespace {

namespace method = protocol::method;
using messaging::List;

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

TEST(HostLifetime, KilledBrowserFailsPendingAndLaterCallsThenAFreshOneStarts) {
  auto* shared = sharedBrowser();  // for the slow page
  ASSERT_TRUE(shared);
  HostHarness harness(testHostOptions({}, {shared->portal.spki()}));
  auto view = harness.openView();
  ASSERT_TRUE(view);
  const int pid = harness.webviewHost()->browserPid();
  ASSERT_GT(pid, 0);

  // The server holds this navigation for 20 s.
  auto pending = view->callLater(method::kLoadUrl, shared->portal.url("/tavrin/slow.php?ms=20000"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_EQ(pending.wait_for(kWait), std::future_status::ready) << "the pending call hangs";
  MethodResult result = pending.get();
  EXPECT_EQ(result.kind, MethodResult::Kind::Error) << describe(result);
  EXPECT_EQ(result.errorCode, protocol::error_code::kBrowserClosed);

  result = view->call(method::kSetCursorPos, List{1.0, 1.0});
  EXPECT_EQ(result.errorCode, protocol::error_code::kBrowserClosed) << describe(result);

  // The next web view gets a new browser.
  auto fresh = harness.openView();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->textureId(), view->textureId());
  EXPECT_NE(harness.webviewHost()->browserPid(), pid);
  EXPECT_TRUE(fresh->load("data:text/html,<title>again</title>"));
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
