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
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "browser_ui_double.h"
#include "host_harness.h"
#include "protocol/browser_ui_protocol.h"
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
    view_.reset();  // it talks to its harness as it goes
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

  // CPU time of each renderer now, to find the one that spins from here on.
  std::map<int, long> rendererTicks() {
    std::map<int, long> ticks;
    for (int pid : rendererPids()) ticks[pid] = cpuTicks(pid);
    return ticks;
  }
  static int busiestSince(const std::map<int, long>& before) {
    int busiest = -1;
    long most = 0;
    for (const auto& [pid, ticks] : before) {
      const long spent = cpuTicks(pid) - ticks;
      if (spent > most) {
        most = spent;
        busiest = pid;
      }
    }
    return busiest;
  }
  static bool goneWithin(int pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!processGone(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return processGone(pid);
  }
  bool saidSince(View& view, const char* browserState, std::size_t from) {
    const auto events = view.events().snapshot();
    for (std::size_t i = from; i < events.size(); ++i) {
      if (typeAt(events, i) == event::kBrowserStateChanged &&
          valueAt(events, i) == Value(browserState)) {
        return true;
      }
    }
    return false;
  }

  // The busy page again in a window of its own, opened from the main view by a key.
  void openWindow(BrowserUiDouble& ui, const char* key, std::unique_ptr<View>& window) {
    namespace ui_method = protocol::browser_ui::method;
    view_->press(key);
    const auto opened = ui.waitForCalls(ui_method::kWindowOpened, 1);
    ASSERT_EQ(opened.size(), 1u);
    const Value* texture = opened[0].asMap().find("textureId");
    ASSERT_TRUE(texture != nullptr && texture->isInt()) << opened[0];
    window = std::make_unique<View>(harness_->ui(), texture->asInt());
    ASSERT_TRUE(window->ok(method::kSetSize, List{420.0, 300.0, 1.0}));
    // A window without an opener starts loading before its view listens; its title and first
    // frame say that its script runs (the script comes last, before the first paint).
    ASSERT_TRUE(window->events().waitFor(event::kTitleChanged, [](const Value& v) {
      return v == Value("Annual report - Tavrin HRMS");
    })) << "the window did not load";
    const auto painted = std::chrono::steady_clock::now() + kWait;
    while (!harness_->registry().peekFrame(window->textureId()) &&
           std::chrono::steady_clock::now() < painted) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(harness_->registry().peekFrame(window->textureId())) << "no frame of the window";
  }

  static constexpr std::chrono::seconds kNoticeWithin{20};
  static constexpr std::chrono::seconds kBackWithin{25};
};

TEST_F(HostPageHang, ScriptLoopIsUnresponsiveAndReloadBringsThePageBackSignedIn) {
  ASSERT_NO_FATAL_FAILURE(openBusyPageSignedIn());
  const int browser = browserPid();
  const std::map<int, long> cpuBefore = rendererTicks();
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
  const int stuck = busiestSince(cpuBefore);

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

// A window the page opened is watched as the main view is. Its "reload" closes it (a new page
// in its place would have lost its opener). A window with its opener shares the opener's
// renderer: a loop in it stops both, both say so, and one "reload" in either ends the loop for
// both: the opener comes back, the window closes. A window without an opener has a renderer of
// its own, and its opener carries on.
TEST_F(HostPageHang, LoopingWindowIsUnresponsiveAndReloadClosesIt) {
  namespace ui_method = protocol::browser_ui::method;
  struct Case {
    const char* name;
    const char* openKey;  // on the busy page: a window with its opener, or without
    bool openerStuck;
    bool reloadInOpener;  // else in the window
  };
  const Case cases[] = {
      {"with its opener, reloaded in the window", "w", true, false},
      {"with its opener, reloaded in the opener", "w", true, true},
      {"without an opener", "n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(openBusyPageSignedIn());
    BrowserUiDouble ui(harness_->ui());
    ui.answerWith(ui_method::kWindowOpened, {success()});
    ui.answerWith(ui_method::kWindowClosed, {success()});
    std::unique_ptr<View> opened;
    ASSERT_NO_FATAL_FAILURE(openWindow(ui, c.openKey, opened));
    View& window = *opened;
    const std::map<int, long> ticks = rendererTicks();
    const std::size_t openerMark = view_->events().size();
    const std::size_t windowMark = window.events().size();

    window.moveTo(200, 150);
    const auto hang = std::chrono::steady_clock::now();
    auto press = window.callLater(method::kSetPointerButton, Map{{"button", 1}, {"isDown", true}});
    ASSERT_TRUE(window.events().waitFor(
        event::kBrowserStateChanged,
        [](const Value& v) { return v == Value(state::kUnresponsive); }, windowMark, kNoticeWithin))
        << "the window's hang went unnoticed";
    const double detected = secondsSince(hang);
    std::printf("looping window (%s): unresponsive after %.2f s\n", c.name, detected);
    const int stuck = busiestSince(ticks);
    ASSERT_GT(stuck, 0);
    if (c.openerStuck) {
      ASSERT_NE(waitForState(state::kUnresponsive, openerMark, kNoticeWithin), std::string::npos)
          << "the opener, stopped by the same loop, went unnoticed";
    } else {
      EXPECT_TRUE(view_->load(url("/tavrin/payslips.php"))) << "the opener stopped too";
      EXPECT_FALSE(saidSince(*view_, state::kUnresponsive, openerMark));
    }

    const std::uint64_t serial = frameSerial();
    const std::size_t beforeReload = view_->events().size();
    EXPECT_TRUE((c.reloadInOpener ? *view_ : window).ok(method::kReload));
    const auto closed = ui.waitForCalls(ui_method::kWindowClosed, 1);
    ASSERT_EQ(closed.size(), 1u) << "the stuck window stayed";
    EXPECT_TRUE(hasFields(closed[0], Map{{"textureId", window.textureId()}})) << closed[0];
    ASSERT_EQ(press.wait_for(kWait), std::future_status::ready);
    EXPECT_TRUE(goneWithin(stuck, kWait)) << "the stuck renderer still runs";
    if (c.openerStuck) {
      const std::size_t recovering = waitForState(state::kRecovering, beforeReload);
      ASSERT_NE(recovering, std::string::npos) << "the opener was not brought back";
      expectBackAt(url("/tavrin/busy.php"), recovering, serial);
      std::printf("looping window (%s): all back after %.2f s\n", c.name, secondsSince(hang));
    } else {
      EXPECT_FALSE(saidSince(*view_, state::kRecovering, openerMark)) << "the opener was replaced";
    }
    EXPECT_TRUE(view_->load(url("/tavrin/dashboard.php")));
    EXPECT_TRUE(waitForUrl(url("/tavrin/dashboard.php"), beforeReload)) << "signed out";
  }
}

// A question a window's page asks holds the renderer it shares with its opener: while the user
// has not answered, neither page is said to be unresponsive.
TEST_F(HostPageHang, AWindowsDialogIsNoHangOfItsOpener) {
  namespace ui_method = protocol::browser_ui::method;
  ASSERT_NO_FATAL_FAILURE(openBusyPageSignedIn());
  BrowserUiDouble ui(harness_->ui());
  ui.answerWith(ui_method::kWindowOpened, {success()});
  ui.answerWith(ui_method::kWindowClosed, {success()});
  std::mutex heldMutex;
  BrowserUiDouble::Respond held;
  ui.answer(ui_method::kScriptDialog, [&](const Value&, BrowserUiDouble::Respond respond) {
    std::lock_guard lock(heldMutex);
    held = std::move(respond);
  });
  std::unique_ptr<View> window;
  ASSERT_NO_FATAL_FAILURE(openWindow(ui, "w", window));
  const std::size_t openerMark = view_->events().size();
  const std::size_t windowMark = window->events().size();

  window->press("a");
  ASSERT_EQ(ui.waitForCalls(ui_method::kScriptDialog, 1).size(), 1u);
  // Longer than a deadline and a period of the heartbeat.
  const auto options = hangOptions();
  std::this_thread::sleep_for(
      std::chrono::milliseconds(options.pageHangTimeoutMs + 4 * options.heartbeatIntervalMs));
  EXPECT_FALSE(saidSince(*view_, state::kUnresponsive, openerMark)) << "the opener";
  EXPECT_FALSE(saidSince(*window, state::kUnresponsive, windowMark)) << "the window";
  {
    std::lock_guard lock(heldMutex);
    held(success(Map{{"accept", true}}));
  }
  EXPECT_TRUE(view_->load(url("/tavrin/dashboard.php")));
}

// A page whose load after a crash, or after the reload of a hung page, loops in its script never
// finishes loading: it is said to be unresponsive again, not recovering for ever. Waiting shows
// the recovery's spinner again; a reload replaces the page once more.
TEST_F(HostPageHang, RecoveryLoadThatLoopsIsUnresponsiveAgain) {
  struct Case {
    const char* name;
    bool crash;  // else the page hangs first and is reloaded
    bool waitFirst;
  };
  const Case cases[] = {
      {"after a crash", true, true},
      {"after the reload of a hung page", false, false},
  };
  const unsigned run = std::random_device()();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(open(hangOptions()));
    ASSERT_NO_FATAL_FAILURE(signInAndOpenPayslips());
    // Its first load is as usual, the next one loops while loading, the one after is as usual.
    const std::string busy = url("/tavrin/busy.php") + "?key=" + std::to_string(run) +
                             (c.crash ? "-crash" : "-hang") + "&stuck_loads=1";
    ASSERT_TRUE(view_->load(busy));
    std::size_t mark = view_->events().size();
    const auto start = std::chrono::steady_clock::now();
    if (c.crash) {
      ASSERT_NO_FATAL_FAILURE(killRenderers());
    } else {
      view_->moveTo(200, 150);
      if (displaySourceRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(150));
      (void)view_->callLater(method::kSetPointerButton, Map{{"button", 1}, {"isDown", true}});
      const std::size_t hung = waitForState(state::kUnresponsive, mark, kNoticeWithin);
      ASSERT_NE(hung, std::string::npos) << "the hang went unnoticed";
      EXPECT_TRUE(view_->ok(method::kReload));
      mark = hung;
    }
    const std::size_t recovering = waitForState(state::kRecovering, mark);
    ASSERT_NE(recovering, std::string::npos);
    std::size_t stuck = waitForState(state::kUnresponsive, recovering, kNoticeWithin);
    ASSERT_NE(stuck, std::string::npos) << "the stuck recovery load went unnoticed";
    std::printf("recovery load that loops (%s): unresponsive after %.2f s\n", c.name,
                secondsSince(start));
    EXPECT_FALSE(saidSince(*view_, state::kRunning, recovering)) << "said to be back";
    if (c.waitFirst) {
      EXPECT_TRUE(view_->ok(method::kWaitForPage));
      const std::size_t waiting = waitForState(state::kRecovering, stuck);
      ASSERT_NE(waiting, std::string::npos) << "waiting does not bring the spinner back";
      stuck = waitForState(state::kUnresponsive, waiting, kNoticeWithin);
      ASSERT_NE(stuck, std::string::npos) << "still stuck after waiting, and not said so";
    }

    const std::uint64_t serial = frameSerial();
    EXPECT_TRUE(view_->ok(method::kReload));
    const std::size_t again = waitForState(state::kRecovering, stuck);
    ASSERT_NE(again, std::string::npos);
    expectBackAt(busy, again, serial);
    EXPECT_TRUE(view_->load(url("/tavrin/dashboard.php")));
    EXPECT_TRUE(waitForUrl(url("/tavrin/dashboard.php"), again)) << "signed out";
  }
}

// A recovery load that is slow on the network is not a hang: its renderer answers meanwhile.
TEST_F(HostPageHang, SlowRecoveryLoadIsNotUnresponsive) {
  ASSERT_NO_FATAL_FAILURE(open(hangOptions()));
  ASSERT_NO_FATAL_FAILURE(signInAndOpenPayslips());
  const std::string slow = url("/tavrin/slow.php?ms=4000");
  const std::size_t beforeSlow = view_->events().size();
  ASSERT_TRUE(view_->load(slow));
  // The last page's own late "loaded" can end load()'s wait: the slow page must be the last
  // address before the crash.
  ASSERT_TRUE(waitForUrl(slow, beforeSlow));
  const std::uint64_t serial = frameSerial();
  const std::size_t mark = view_->events().size();
  ASSERT_NO_FATAL_FAILURE(killRenderers());
  const std::size_t recovering = waitForState(state::kRecovering, mark);
  ASSERT_NE(recovering, std::string::npos);
  expectBackAt(slow, recovering, serial);
  EXPECT_FALSE(saidSince(*view_, state::kUnresponsive, recovering));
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
