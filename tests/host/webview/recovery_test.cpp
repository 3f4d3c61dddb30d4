// The host outlives crashes: a killed renderer, a killed or hung browser. Each view comes back in
// place (same texture, same channels, same size), at its last URL and still signed in, until
// failures come too often; then it waits for "restart".

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "host_harness.h"
#include "test_frame_source.h"
#include "tests/support/demo_portal.h"

namespace webview_test {
namespace {

namespace state = protocol::browser_state;

bool processGone(int pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// User and system time the process has spent, in clock ticks; 0 once it is gone.
long cpuTicks(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return 0;
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);
  }
  return ticks;
}

std::string commandLine(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// Whether a frame published into a texture while it watches was black all over: what the bare
// private display shows while the browser's window is gone.
class BlackFrameWatch {
 public:
  BlackFrameWatch(texture::TextureRegistry& registry, std::int64_t textureId)
      : registry_(registry), seen_(std::make_shared<std::atomic<bool>>(false)) {
    token_ = registry.addFrameListener([&registry, textureId, seen = seen_](std::int64_t id) {
      if (id != textureId) return;
      // Taken, so that the next frame notifies again (nobody else takes them here).
      const std::optional<texture::Frame> frame = registry.takeFrame(id);
      if (frame && blackAllOver(*frame)) *seen = true;
    });
  }
  ~BlackFrameWatch() { registry_.removeFrameListener(token_); }
  bool seen() const { return *seen_; }

 private:
  static bool blackAllOver(const texture::Frame& frame) {
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return false;
    for (int y = 0; y < frame.height; y += std::max(1, frame.height / 8)) {
      for (int x = 0; x < frame.width; x += std::max(1, frame.width / 8)) {
        const std::uint8_t* pixel = frame.pixels->data() + y * frame.stride + x * 4;
        if (pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0) return false;
      }
    }
    return true;
  }

  texture::TextureRegistry& registry_;
  std::shared_ptr<std::atomic<bool>> seen_;
  int token_ = 0;
};

class HostRecovery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::DemoPortalOptions options;
    options.requireSignIn = true;
    portal_ = new testing_support::DemoPortal(options);
    std::string error;
    if (!portal_->start(&error)) portalError_ = error;
  }
  static void TearDownTestSuite() {
    delete portal_;
    portal_ = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(portalError_.empty()) << "demo portal: " << portalError_; }

  // A host of its own (its own browser and profile) and one view on it at the surface size.
  void open(host::HostOptions options = hostOptions()) {
    harness_ = std::make_unique<HostHarness>(std::move(options));
    view_ = harness_->openView();
    ASSERT_TRUE(view_);
    ASSERT_TRUE(view_->ok(method::kSetSize, List{400.0, 300.0, 1.5}));
  }

  static host::HostOptions hostOptions() {
    return testHostOptions({portal_->origin()}, {portal_->spki()});
  }

  static std::string url(const char* path) { return portal_->url(path); }

  // Posts the sign-in form; the portal's session cookie lives only in the browser's memory. Then
  // one more page, so that the host has seen a load with the cookie.
  void signInAndOpenPayslips() {
    const std::size_t mark = view_->events().size();
    const std::string form = "<form method=post action='" + url("/tavrin/login.php") +
                             "'><input name=username value=demo>"
                             "<input name=password value=demo123></form>"
                             "<script>document.forms[0].submit()</script>";
    std::string encoded;
    for (char c : form) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    ASSERT_TRUE(view_->ok(method::kLoadUrl, "data:text/html," + encoded));
    ASSERT_TRUE(waitForUrl(url("/tavrin/dashboard.php"), mark)) << "sign-in failed";
    ASSERT_TRUE(view_->load(url("/tavrin/payslips.php")));
    ASSERT_TRUE(waitForUrl(url("/tavrin/payslips.php"), mark)) << "signed out again";
  }

  bool waitForUrl(const std::string& expected, std::size_t from) {
    return view_->events()
        .waitFor(
            event::kUrlChanged, [&](const Value& v) { return v == Value(expected); }, from)
        .has_value();
  }

  // Index of the first browser state event `name` from `from` on, or npos.
  std::size_t waitForState(const char* name, std::size_t from,
                           std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
    if (!view_->events().waitFor(
            event::kBrowserStateChanged, [&](const Value& v) { return v == Value(name); }, from,
            timeout)) {
      return std::string::npos;
    }
    const auto events = view_->events().snapshot();
    for (std::size_t i = from; i < events.size(); ++i) {
      if (typeAt(events, i) == event::kBrowserStateChanged && valueAt(events, i) == Value(name))
        return i;
    }
    return std::string::npos;
  }

  static std::string typeAt(const std::vector<Value>& events, std::size_t i) {
    const Value* type = events[i].asMap().find("type");
    return type != nullptr && type->isString() ? type->asString() : std::string();
  }
  static Value valueAt(const std::vector<Value>& events, std::size_t i) {
    const Value* value = events[i].asMap().find("value");
    return value != nullptr ? *value : Value();
  }

  // After "recovering" at `from`: the page reloads its last URL (empty: about:blank), reported
  // as usual, signed in, then "running"; frames of the last size come into the same texture.
  void expectBackAt(const std::string& expectedUrl, std::size_t recovering,
                    std::uint64_t frameSerialBefore, int width = 600, int height = 450) {
    const std::size_t running = waitForState(state::kRunning, recovering);
    ASSERT_NE(running, std::string::npos) << "the view did not come back";
    const auto events = view_->events().snapshot();
    std::vector<Value> loading;
    std::string lastUrl;
    for (std::size_t i = recovering; i < running; ++i) {
      if (typeAt(events, i) == event::kLoadingStateChanged) loading.push_back(valueAt(events, i));
      if (typeAt(events, i) == event::kUrlChanged) lastUrl = valueAt(events, i).asString();
      EXPECT_NE(typeAt(events, i), event::kOnLoadError);
    }
    EXPECT_EQ(loading, (std::vector<Value>{Value(1), Value(2)}));
    if (!expectedUrl.empty()) {
      EXPECT_EQ(lastUrl, expectedUrl) << "not back at the last page, or signed out";
    }

    std::optional<texture::Frame> frame;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      frame = harness_->registry().peekFrame(view_->textureId());
      if (frame && frame->serial > frameSerialBefore && frame->width == width &&
          frame->height == height) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(frame.has_value()) << "no frame in the view's texture";
    EXPECT_GT(frame->serial, frameSerialBefore) << "no new frame after the recovery";
    EXPECT_EQ(frame->width, width);
    EXPECT_EQ(frame->height, height);
  }

  std::uint64_t frameSerial() {
    const auto frame = harness_->registry().peekFrame(view_->textureId());
    return frame ? frame->serial : 0;
  }

  std::vector<int> rendererPids() {
    std::vector<int> renderers;
    for (int pid : processesWithArgument(harness_->profileDir())) {
      if (commandLine(pid).find("--type=renderer") != std::string::npos) renderers.push_back(pid);
    }
    return renderers;
  }

  // Every renderer of the browser, the view's among them.
  void killRenderers() {
    const std::vector<int> renderers = rendererPids();
    ASSERT_FALSE(renderers.empty());
    for (int pid : renderers) kill(pid, SIGKILL);
  }

  int browserPid() { return harness_->webviewHost()->browserPid(); }

  static testing_support::DemoPortal* portal_;
  static std::string portalError_;
  std::unique_ptr<HostHarness> harness_;
  std::unique_ptr<View> view_;
};

testing_support::DemoPortal* HostRecovery::portal_ = nullptr;
std::string HostRecovery::portalError_;

TEST_F(HostRecovery, KilledRendererReloadsTheLastPageSignedIn) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(signInAndOpenPayslips());
  const int browser = browserPid();
  const std::uint64_t serial = frameSerial();
  const std::size_t mark = view_->events().size();

  killRenderers();
  const std::size_t recovering = waitForState(state::kRecovering, mark);
  ASSERT_NE(recovering, std::string::npos);
  expectBackAt(url("/tavrin/payslips.php"), recovering, serial);
  EXPECT_EQ(browserPid(), browser) << "a renderer crash needs no new browser";
  EXPECT_TRUE(view_->load(url("/tavrin/dashboard.php")));
}

TEST_F(HostRecovery, KilledBrowserIsReplacedAndTheViewComesBackInPlace) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(signInAndOpenPayslips());
  const int browser = browserPid();
  const std::uint64_t serial = frameSerial();
  // The server holds this navigation for 20 s: it is in flight when the browser dies.
  auto pending = view_->callLater(method::kLoadUrl, url("/tavrin/slow.php?ms=20000"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::size_t mark = view_->events().size();
  const BlackFrameWatch black(harness_->registry(), view_->textureId());

  ASSERT_EQ(kill(browser, SIGKILL), 0);
  // Input meanwhile is dropped, not refused, whether the host has noticed yet or not.
  EXPECT_TRUE(view_->ok(method::kSetCursorPos, List{10.0, 10.0}));
  ASSERT_EQ(pending.wait_for(kWait), std::future_status::ready) << "the pending call hangs";
  const MethodResult result = pending.get();
  EXPECT_EQ(result.errorCode, protocol::error_code::kBrowserClosed) << describe(result);
  EXPECT_TRUE(view_->ok(method::kSetCursorPos, List{20.0, 20.0}));

  const std::size_t recovering = waitForState(state::kRecovering, mark);
  ASSERT_NE(recovering, std::string::npos);
  // Signed in although the session cookie died with the browser; the slow page never committed.
  expectBackAt(url("/tavrin/payslips.php"), recovering, serial);
  EXPECT_FALSE(black.seen()) << "the frames went black while the browser started again";
  EXPECT_GT(browserPid(), 0);
  EXPECT_NE(browserPid(), browser);
  EXPECT_TRUE(view_->load(url("/tavrin/dashboard.php")));
  EXPECT_TRUE(view_->ok(method::kReload));
}

TEST_F(HostRecovery, HungBrowserIsKilledAndReplaced) {
  host::HostOptions options = hostOptions();
  options.heartbeatIntervalMs = 200;
  options.hangTimeoutMs = 2000;
  ASSERT_NO_FATAL_FAILURE(open(options));  // no page yet: it comes back blank
  const int browser = browserPid();
  const std::uint64_t serial = frameSerial();
  const std::size_t mark = view_->events().size();

  ASSERT_EQ(kill(browser, SIGSTOP), 0);
  const std::size_t recovering = waitForState(state::kRecovering, mark);
  ASSERT_NE(recovering, std::string::npos) << "the hang went unnoticed";
  expectBackAt("", recovering, serial);
  EXPECT_TRUE(processGone(browser));
  EXPECT_NE(browserPid(), browser);
}

// A page stuck in a script loop, or with its renderer stopped, is "unresponsive" within
// interval + deadline of its hang; "reload" (the UI's Reload and its refresh button alike)
// replaces it, and it is back at its last address, signed in. The detection and the return
// take no longer with the product's defaults (WEBVIEW_TEST_PAGE_HANG_DEFAULTS=1 runs with them
// and prints the figures).
class HostPageHang : public HostRecovery {
 protected:
  static host::HostOptions hangOptions() {
    host::HostOptions options = hostOptions();
    if (std::getenv("WEBVIEW_TEST_PAGE_HANG_DEFAULTS") == nullptr) {
      options.heartbeatIntervalMs = 250;
      options.pageHangTimeoutMs = 2500;
    }
    return options;
  }

  // The busy page, whose script loops forever from a press anywhere on it.
  void openBusyPageSignedIn() {
    ASSERT_NO_FATAL_FAILURE(open(hangOptions()));
    ASSERT_NO_FATAL_FAILURE(signInAndOpenPayslips());
    ASSERT_TRUE(view_->load(url("/tavrin/busy.php")));
  }

  static double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  static constexpr std::chrono::seconds kNoticeWithin{20};
  static constexpr std::chrono::seconds kBackWithin{25};
};

TEST_F(HostPageHang, ScriptLoopIsUnresponsiveAndReloadBringsThePageBackSignedIn) {
  ASSERT_NO_FATAL_FAILURE(openBusyPageSignedIn());
  const int browser = browserPid();
  std::map<int, long> cpuBefore;
  for (int pid : rendererPids()) cpuBefore[pid] = cpuTicks(pid);
  const std::uint64_t serial = frameSerial();
  const std::size_t mark = view_->events().size();

  view_->moveTo(200, 150);
  if (displaySourceRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(150));
  if (std::getenv("WEBVIEW_TEST_PAGE_HANG_DEFAULTS") != nullptr) {
    // Figures for any moment of the heartbeat's period, not one.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::random_device()() % 3000));
  }
  const auto hang = std::chrono::steady_clock::now();
  // The press starts the loop: its answer, and the release's, wait for a page that is stuck.
  auto press = view_->callLater(method::kSetPointerButton, Map{{"button", 1}, {"isDown", true}});
  auto release = view_->callLater(method::kSetPointerButton, Map{{"button", 1}, {"isDown", false}});
  const std::size_t unresponsive = waitForState(state::kUnresponsive, mark, kNoticeWithin);
  ASSERT_NE(unresponsive, std::string::npos) << "the hang went unnoticed";
  const double detected = secondsSince(hang);
  // The stuck renderer is the one that spent the hang on the CPU.
  int stuck = -1;
  long most = 0;
  for (const auto& [pid, before] : cpuBefore) {
    const long spent = cpuTicks(pid) - before;
    if (spent > most) {
      most = spent;
      stuck = pid;
    }
  }

  EXPECT_TRUE(view_->ok(method::kReload));
  const std::size_t recovering = waitForState(state::kRecovering, unresponsive);
  ASSERT_NE(recovering, std::string::npos);
  expectBackAt(url("/tavrin/busy.php"), recovering, serial);
  const double back = secondsSince(hang);
  // Input the stuck page took with it counts as delivered, as with a crashed one.
  for (auto* pending : {&press, &release}) {
    ASSERT_EQ(pending->wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(pending->get().kind, MethodResult::Kind::Success);
  }
  EXPECT_LT(back, kBackWithin.count());
  std::printf("page hang: unresponsive after %.2f s, back after %.2f s\n", detected, back);
  EXPECT_EQ(browserPid(), browser) << "a stuck page needs no new browser";

  // It ended with its page.
  ASSERT_GT(stuck, 0);
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!processGone(stuck) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(processGone(stuck)) << "the stuck renderer still runs";
  EXPECT_TRUE(view_->load(url("/tavrin/dashboard.php")));
  EXPECT_TRUE(waitForUrl(url("/tavrin/dashboard.php"), recovering)) << "signed out";
}

// A stopped renderer answers nothing, not even the unload its page's close asks for: the browser
// ends it, which SIGKILL does even to a stopped process.
TEST_F(HostPageHang, StoppedRendererEndsWithItsPageOnReload) {
  ASSERT_NO_FATAL_FAILURE(open(hangOptions()));
  ASSERT_NO_FATAL_FAILURE(signInAndOpenPayslips());
  const std::uint64_t serial = frameSerial();
  const std::size_t mark = view_->events().size();
  // Every renderer: the page's is among them, and none else is stopped for long.
  const std::vector<int> renderers = rendererPids();
  ASSERT_FALSE(renderers.empty());
  if (std::getenv("WEBVIEW_TEST_PAGE_HANG_DEFAULTS") != nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::random_device()() % 3000));
  }
  const auto hang = std::chrono::steady_clock::now();
  for (int pid : renderers) kill(pid, SIGSTOP);
  const std::size_t unresponsive = waitForState(state::kUnresponsive, mark, kNoticeWithin);
  ASSERT_NE(unresponsive, std::string::npos) << "the stopped renderer went unnoticed";
  const double detected = secondsSince(hang);

  EXPECT_TRUE(view_->ok(method::kReload));
  // The page's renderer goes; the others (a spare the new page may use) carry on then.
  int ended = -1;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (ended < 0 && std::chrono::steady_clock::now() < deadline) {
    for (int pid : renderers) {
      if (processGone(pid)) ended = pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int pid : renderers) kill(pid, SIGCONT);
  EXPECT_GT(ended, 0) << "no stopped renderer ended";
  const std::size_t recovering = waitForState(state::kRecovering, unresponsive);
  ASSERT_NE(recovering, std::string::npos);
  expectBackAt(url("/tavrin/payslips.php"), recovering, serial);
  const double back = secondsSince(hang);
  EXPECT_LT(back, kBackWithin.count());
  std::printf("stopped renderer: unresponsive after %.2f s, back after %.2f s\n", detected, back);
}

TEST_F(HostPageHang, StoppedRendererIsUnresponsiveAndWaitGivesItAnotherPeriod) {
  ASSERT_NO_FATAL_FAILURE(open(hangOptions()));
  ASSERT_TRUE(view_->load(url("/tavrin/login.php")));
  const std::vector<int> renderers = rendererPids();
  ASSERT_FALSE(renderers.empty());
  const std::size_t mark = view_->events().size();

  for (int pid : renderers) kill(pid, SIGSTOP);
  const std::size_t first = waitForState(state::kUnresponsive, mark, kNoticeWithin);
  ASSERT_NE(first, std::string::npos) << "the stopped renderer went unnoticed";
  EXPECT_TRUE(view_->ok(method::kWaitForPage));
  const std::size_t waiting = waitForState(state::kRunning, first);
  ASSERT_NE(waiting, std::string::npos) << "waiting does not take the notice away";
  // Still stopped after another period: said again.
  const std::size_t second = waitForState(state::kUnresponsive, waiting, kNoticeWithin);
  ASSERT_NE(second, std::string::npos) << "a page still stuck after waiting went unnoticed";

  // It answers again by itself: "running", with no reload.
  for (int pid : renderers) kill(pid, SIGCONT);
  ASSERT_NE(waitForState(state::kRunning, second, kNoticeWithin), std::string::npos);
  const auto events = view_->events().snapshot();
  for (std::size_t i = mark; i < events.size(); ++i) {
    EXPECT_NE(valueAt(events, i), Value(state::kRecovering)) << "the page was replaced";
  }
  EXPECT_TRUE(view_->load(url("/tavrin/dashboard.php")));
}

// Renderer crashes and browser exits count alike.
TEST_F(HostRecovery, ThreeFailuresWithinAMinuteWaitForRestart) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(signInAndOpenPayslips());
  for (int round = 0; round < 2; ++round) {
    const std::size_t mark = view_->events().size();
    killRenderers();
    ASSERT_NE(waitForState(state::kRunning, mark), std::string::npos) << "round " << round;
  }
  const std::size_t mark = view_->events().size();
  ASSERT_EQ(kill(browserPid(), SIGKILL), 0);
  const std::size_t failed = waitForState(state::kFailed, mark);
  ASSERT_NE(failed, std::string::npos);
  EXPECT_EQ(browserPid(), -1);
  host::waitForDroppedBrowsers(harness_->profileDir());
  EXPECT_EQ(processesWithArgument(harness_->profileDir()), std::vector<int>{});

  // Given up: navigation is refused, input dropped, a new size kept for the page to come.
  MethodResult result = view_->call(method::kLoadUrl, url("/tavrin/dashboard.php"));
  EXPECT_EQ(result.errorCode, protocol::error_code::kBrowserUnavailable) << describe(result);
  EXPECT_TRUE(view_->ok(method::kSetCursorPos, List{10.0, 10.0}));
  EXPECT_TRUE(view_->ok(method::kSetSize, List{300.0, 200.0, 2.0}));
  EXPECT_EQ(browserPid(), -1) << "launched again without a restart";

  const std::uint64_t serial = frameSerial();
  const std::size_t beforeRestart = view_->events().size();
  EXPECT_TRUE(view_->ok(method::kRestart));
  EXPECT_GT(browserPid(), 0);
  const std::size_t recovering = waitForState(state::kRecovering, beforeRestart);
  ASSERT_NE(recovering, std::string::npos);
  expectBackAt(url("/tavrin/payslips.php"), recovering, serial, 600, 400);
}

TEST_F(HostRecovery, ShutdownDuringRecoveryLeavesNoBrowser) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(view_->load(url("/tavrin/login.php")));
  const int browser = browserPid();
  const std::size_t mark = view_->events().size();
  ASSERT_EQ(kill(browser, SIGKILL), 0);
  ASSERT_NE(waitForState(state::kRecovering, mark), std::string::npos);

  harness_->destroyHost();
  EXPECT_TRUE(processGone(browser));
  EXPECT_EQ(processesWithArgument(harness_->profileDir()), std::vector<int>{});
}

}  // namespace
}  // namespace webview_test
