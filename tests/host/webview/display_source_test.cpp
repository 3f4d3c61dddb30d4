// The display frame source with real parts: a private Xvfb, headful Chromium on it and the
// local page server. What it adds to the screencast: the engine's own pop-ups in the frames,
// frames at the surface's physical size through scale changes and page zoom, and nothing left
// running once the app ends, however it ends.
//
// Run as `webview_display_source_tests --hold-host PROFILE RUNTIME_DIR`, the program is the
// "app" the SIGKILL test kills: a host on the display source with one view, until killed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "browser_ui_double.h"
#include "host/display/display_frame_provider.h"
#include "host_harness.h"
#include "local_page_server.h"
#include "page_views.h"
#include "protocol/browser_ui_protocol.h"
#include "tests/support/demo_portal.h"

namespace webview_test {
namespace {

using namespace std::chrono_literals;

host::HostOptions displayHostOptions(const std::string& origin, const std::string& runtimeDir) {
  host::HostOptions options = testHostOptions({origin});
  host::DisplaySourceOptions display;
  display.display.runtimeDir = runtimeDir;
  options.frameProvider = host::displayFrameProvider(display);
  return options;
}

std::optional<std::uint32_t> pixelAt(const texture::Frame& frame, int x, int y) {
  if (!frame.pixels || x < 0 || y < 0 || x >= frame.width || y >= frame.height) return {};
  std::uint32_t pixel = 0;
  std::memcpy(&pixel, frame.pixels->data() + static_cast<std::size_t>(y) * frame.stride + x * 4, 4);
  return pixel & 0xffffff;
}

// Pixels of a rectangle of the frame (physical pixels), for comparing before and after.
std::vector<std::uint32_t> region(const texture::Frame& frame, int x, int y, int width,
                                  int height) {
  std::vector<std::uint32_t> pixels;
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) {
      pixels.push_back(pixelAt(frame, column, row).value_or(0xdeadbeef));
    }
  }
  return pixels;
}

std::size_t differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i];
  return count;
}

class DisplaySource : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host::displaySourceSupport().available) GTEST_SKIP() << "no Xvfb here";
    std::string error;
    ASSERT_TRUE(pages_.start(TEST_PAGES_DIR, &error)) << error;
    harness_ = std::make_unique<HostHarness>(displayHostOptions(pages_.origin(), runtime_.path()));
    view_ = harness_->openView();
    ASSERT_TRUE(view_);
  }

  // Loads the input probe page at this size; its layout in CSS pixels (centres by id).
  Json openInputPage(double width, double height, double scale) {
    EXPECT_TRUE(view_->ok(method::kSetSize, List{width, height, scale}));
    const Json layout = loadWithLayout(*view_, pages_.url("/input.html"));
    // Pointer events that come before the new document has been presented are dropped.
    std::this_thread::sleep_for(300ms);
    return layout;
  }

  // The newest frame once it has this size and `accept` takes it.
  std::optional<texture::Frame> frameWhere(
      int width, int height, const std::function<bool(const texture::Frame&)>& accept = {}) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      auto frame = harness_->registry().peekFrame(view_->textureId());
      if (frame && frame->width == width && frame->height == height && (!accept || accept(*frame)))
        return frame;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // A frame that stays the same for a moment: the page has finished drawing.
  std::optional<texture::Frame> stillFrame(int width, int height) {
    std::optional<texture::Frame> last;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      auto frame = frameWhere(width, height);
      if (!frame) return std::nullopt;
      std::this_thread::sleep_for(300ms);
      auto again = harness_->registry().peekFrame(view_->textureId());
      if (again && again->serial == frame->serial) return again;
    }
    return last;
  }

  TempDir runtime_;
  LocalPageServer pages_;
  std::unique_ptr<HostHarness> harness_;
  std::unique_ptr<View> view_;
};

// Select lists and date pickers open in windows of their own beside the browser's; with the
// display source they are in the frames, below the control that opened them, and take clicks.
TEST_F(DisplaySource, EnginePopupsAppearInTheFramesAndTakeClicks) {
  const Json layout = openInputPage(800, 600, 1);
  ASSERT_FALSE(layout.is_null());
  const struct {
    const char* control;
    double clickDx;  // from the control's centre: the date field's calendar button is at its end
    int belowWidth;
  } cases[] = {{"choice", 0, 140}, {"when", 80, 170}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    const int x = static_cast<int>(layout[c.control][0].get<double>());
    const int y = static_cast<int>(layout[c.control][1].get<double>());
    const auto before = stillFrame(800, 600);
    ASSERT_TRUE(before);
    // Below the control: page background and the fields under it until the pop-up covers it.
    const int left = x - c.belowWidth / 2;
    const int top = y + 20;
    const auto quiet = region(*before, left, top, c.belowWidth, 60);
    view_->click(x + c.clickDx, y);
    const auto opened = frameWhere(800, 600, [&](const texture::Frame& frame) {
      return differing(region(frame, left, top, c.belowWidth, 60), quiet) > quiet.size() / 4;
    });
    EXPECT_TRUE(opened) << "no pop-up below the control in the frames";
    view_->press("Escape");
    EXPECT_TRUE(frameWhere(800, 600, [&](const texture::Frame& frame) {
      return differing(region(frame, left, top, c.belowWidth, 60), quiet) < quiet.size() / 50;
    })) << "the pop-up did not close";
  }

  // A click on the list's last row chooses it: the pointer reaches the pop-up.
  const double x = layout["choice"][0].get<double>();
  const double y = layout["choice"][1].get<double>();
  view_->click(x, y);
  ASSERT_TRUE(frameWhere(800, 600, [&](const texture::Frame& frame) {
    return pixelAt(frame, static_cast<int>(x), static_cast<int>(y) + 40) !=
           pixelAt(frame, static_cast<int>(x) + 200, static_cast<int>(y) + 40);
  }));
  std::this_thread::sleep_for(300ms);
  const std::size_t mark = view_->events().size();
  view_->click(x, y + 58);
  EXPECT_TRUE(view_->events().waitForMessage(
      [](const Json& m) {
        return m.value("change", "") == "choice" && m.value("value", "") == "Three";
      },
      mark));
}

// A page's confirm() is asked by the app alone: while its question is open the frames keep the
// page as it was, without the dialog the browser draws in its own window, and once answered
// they follow the page again.
TEST_F(DisplaySource, APagesDialogIsTheAppsAloneNotAlsoInTheFrames) {
  BrowserUiDouble ui(harness_->ui());
  std::promise<BrowserUiDouble::Respond> asked;
  ui.answer(protocol::browser_ui::method::kScriptDialog,
            [&](const Value&, BrowserUiDouble::Respond respond) { asked.set_value(respond); });
  ASSERT_TRUE(view_->ok(method::kSetSize, List{800.0, 600.0, 1.0}));
  const Json layout = loadWithLayout(*view_, pages_.url("/dialogs.html"));
  ASSERT_FALSE(layout.is_null());
  std::this_thread::sleep_for(300ms);
  const auto before = stillFrame(800, 600);
  ASSERT_TRUE(before);
  // The clicked button (200 x 30 on the page) may be drawn hovered or pressed by the time the
  // dialog opens; everything else is the page as it was.
  const int buttonLeft = layout["confirm"][0].get<int>() - 100;
  const int buttonTop = layout["confirm"][1].get<int>() - 15;
  auto besideTheButton = [&](const texture::Frame& frame) {
    auto pixels = region(frame, 0, 0, 800, 600);
    for (int row = std::max(buttonTop, 0); row < std::min(buttonTop + 30, 600); ++row) {
      for (int column = std::max(buttonLeft, 0); column < std::min(buttonLeft + 200, 800);
           ++column) {
        pixels[static_cast<std::size_t>(row) * 800 + column] = 0;
      }
    }
    return pixels;
  };
  const auto page = besideTheButton(*before);
  const std::size_t mark = view_->events().size();
  clickOn(*view_, layout, "confirm");
  auto question = asked.get_future();
  ASSERT_EQ(question.wait_for(kWait), std::future_status::ready);
  // The browser's own dialog would be drawn by now.
  std::this_thread::sleep_for(700ms);
  const auto during = harness_->registry().peekFrame(view_->textureId());
  ASSERT_TRUE(during);
  EXPECT_LT(differing(besideTheButton(*during), page), page.size() / 200)
      << "the frames show more than the page while the app asks";
  question.get()(success(Map{{"accept", true}}));
  EXPECT_TRUE(view_->events().waitForMessage(
      [](const Json& m) { return m.value("confirm", false); }, mark));
}

// A certificate the browser refuses: the frames go from the page before to the app's notice,
// never through the browser's own warning page, whose "proceed" the user could be led to.
TEST_F(DisplaySource, ACertificateFailureShowsTheNoticeAndNeverTheBrowsersWarning) {
  ASSERT_TRUE(view_->ok(method::kSetSize, List{800.0, 600.0, 1.0}));
  ASSERT_TRUE(view_->load(pages_.url("/page_a.html")));
  const auto before = stillFrame(800, 600);
  ASSERT_TRUE(before);
  TempDir certDir;
  testing_support::DemoPortalOptions options;
  options.certDir = certDir.path();
  testing_support::DemoPortal untrusted(options);
  std::string error;
  ASSERT_TRUE(untrusted.start(&error)) << error;

  std::mutex seenMutex;
  std::vector<texture::Frame> seen;
  const std::int64_t texture = view_->textureId();
  const int token = harness_->registry().addFrameListener([&](std::int64_t id) {
    if (id != texture) return;
    auto frame = harness_->registry().takeFrame(id);  // and be told of the next one
    std::lock_guard lock(seenMutex);
    if (frame && (seen.empty() || seen.back().serial != frame->serial)) seen.push_back(*frame);
  });
  harness_->registry().takeFrame(texture);  // nobody took frames so far: the next one tells
  const std::size_t mark = view_->events().size();
  EXPECT_TRUE(view_->ok(method::kLoadUrl, untrusted.url("/tavrin/static.php")));
  EXPECT_TRUE(view_->events().waitFor(
      event::kTitleChanged, [](const Value& v) { return v == Value("Not a safe connection"); },
      mark));
  std::this_thread::sleep_for(500ms);
  const auto notice = stillFrame(800, 600);
  harness_->registry().removeFrameListener(token);
  ASSERT_TRUE(notice);
  const auto pageBefore = region(*before, 0, 0, 800, 600);
  ASSERT_GT(differing(pageBefore, region(*notice, 0, 0, 800, 600)), pageBefore.size() / 100);
  // The warning's red sign; the page before and the notice have no red at all.
  auto warningSign = [](const texture::Frame& frame) {
    int red = 0;
    for (int y = 0; y < frame.height; y += 2) {
      for (int x = 0; x < frame.width; x += 2) {
        const std::uint32_t p = pixelAt(frame, x, y).value_or(0);
        red += ((p >> 16) & 0xff) > 170 && ((p >> 8) & 0xff) < 90 && (p & 0xff) < 90;
      }
    }
    return red > 100;
  };
  ASSERT_FALSE(warningSign(*notice));
  std::lock_guard lock(seenMutex);
  for (const texture::Frame& frame : seen) {
    EXPECT_FALSE(warningSign(frame)) << "frame " << frame.serial << " shows the browser's warning";
  }
}

// A list that does not fit below its control near the page's bottom edge opens above it, as
// on a screen's edge, instead of running past the frames' edge.
TEST_F(DisplaySource, PopupsNearTheEdgeStayWithinTheFrames) {
  const Json layout = openInputPage(800, 600, 1);
  ASSERT_FALSE(layout.is_null());
  const int x = static_cast<int>(layout["long"][0].get<double>());
  const int y = static_cast<int>(layout["long"][1].get<double>());
  ASSERT_GT(y, 500) << "the list's control is meant to sit near the bottom edge";
  const auto before = stillFrame(800, 600);
  ASSERT_TRUE(before);
  const auto quiet = region(*before, x - 60, y - 160, 120, 120);
  view_->click(x, y);
  EXPECT_TRUE(frameWhere(800, 600, [&](const texture::Frame& frame) {
    return differing(region(frame, x - 60, y - 160, 120, 120), quiet) > quiet.size() / 4;
  })) << "the list did not open above its control";
  view_->press("Escape");
}

// A new scale starts the browser again (the page reloads); frames have the physical size, and
// with page zoom the page lays out smaller while clicks still land on what is under them.
TEST_F(DisplaySource, FramesFollowScaleAndZoomAndClicksLandOnTheirTarget) {
  // The window covers the frame: no bare screen (black) in its far corner.
  const auto pageToTheCorner = [](const texture::Frame& frame) {
    return pixelAt(frame, frame.width - 4, frame.height - 4).value_or(0) != 0;
  };
  Json layout = openInputPage(400, 300, 2);
  ASSERT_FALSE(layout.is_null());
  ASSERT_TRUE(frameWhere(800, 600, pageToTheCorner));

  ASSERT_TRUE(view_->ok(method::kSetZoom, 1.25));
  std::this_thread::sleep_for(500ms);
  const auto still = stillFrame(800, 600);
  ASSERT_TRUE(still) << "frames lost the physical size under zoom";
  // The second field, at its zoomed place on the surface.
  const double zoom = 1.25;
  const std::size_t mark = view_->events().size();
  view_->click(layout["second"][0].get<double>() * zoom, layout["second"][1].get<double>() * zoom);
  EXPECT_TRUE(view_->events().waitForMessage(
      [](const Json& m) { return m.value("focus", "") == "second"; }, mark));

  ASSERT_TRUE(view_->ok(method::kSetZoom, 1.0));
  ASSERT_TRUE(view_->ok(method::kSetSize, List{500.0, 400.0, 2.0}));
  EXPECT_TRUE(frameWhere(1000, 800, pageToTheCorner)) << "no frames of the new size";
}

// The X server and the browser end with the host, and with an app killed outright.
TEST_F(DisplaySource, NothingRemainsAfterTheHostEnds) {
  ASSERT_TRUE(view_->load(pages_.url("/page_a.html")));
  EXPECT_FALSE(processesWithArgument(runtime_.path()).empty()) << "no Xvfb with our folder";
  EXPECT_FALSE(processesWithArgument(harness_->profileDir()).empty()) << "no browser";
  const std::string profile = harness_->profileDir();
  view_.reset();
  harness_->destroyHost();
  EXPECT_EQ(processesWithArgument(runtime_.path()), std::vector<int>{});
  EXPECT_EQ(processesWithArgument(profile), std::vector<int>{});
}

// No X server to start: the host says so once and the view gets the screencast's frames.
TEST(DisplaySourceFallback, WithoutTheServerFramesComeFromTheScreencast) {
  LocalPageServer pages;
  std::string error;
  ASSERT_TRUE(pages.start(TEST_PAGES_DIR, &error)) << error;
  TempDir runtime;
  host::HostOptions options = testHostOptions({pages.origin()});
  host::DisplaySourceOptions display;
  display.display.executable = runtime.path() + "/no-such-Xvfb";
  display.display.runtimeDir = runtime.path();
  options.frameProvider = host::displayFrameProvider(display);

  ::testing::internal::CaptureStderr();
  auto harness = std::make_unique<HostHarness>(std::move(options));
  auto view = harness->openView();
  const bool sized = view && view->ok(method::kSetSize, List{200.0, 150.0, 2.0});
  const bool loaded = sized && view->load(pages.url("/page_a.html"));
  std::optional<texture::Frame> frame;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (loaded && std::chrono::steady_clock::now() < deadline) {
    frame = harness->registry().peekFrame(view->textureId());
    if (frame && frame->width == 400 && frame->height == 300) break;
    std::this_thread::sleep_for(50ms);
  }
  view.reset();
  harness.reset();
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 400);
  const std::string decision = "portal: frames from the screencast: ";
  const std::size_t first = said.find(decision);
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find("portal: frames from", first + 1), std::string::npos) << said;
}

TEST(DisplaySourceApp, KilledAppLeavesNoDisplayOrBrowser) {
  if (!host::displaySourceSupport().available) GTEST_SKIP() << "no Xvfb here";
  TempDir profile;
  TempDir runtime;
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const pid_t app = ::fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::execl("/proc/self/exe", "webview_display_source_tests", "--hold-host", profile.path().c_str(),
            runtime.path().c_str(), nullptr);
    ::_exit(127);
  }
  ::close(output[1]);
  std::string line;
  for (char c = 0; c != '\n';) {
    pollfd readable{output[0], POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 60000), 1) << "the app never got ready: " << line;
    ASSERT_EQ(::read(output[0], &c, 1), 1) << "the app died: " << line;
    line += c;
  }
  ::close(output[0]);
  ASSERT_EQ(line, "ready\n");
  EXPECT_FALSE(processesWithArgument(runtime.path()).empty()) << "no Xvfb with our folder";
  EXPECT_FALSE(processesWithArgument(profile.path()).empty()) << "no browser";

  ASSERT_EQ(::kill(app, SIGKILL), 0);
  ASSERT_EQ(::waitpid(app, nullptr, 0), app);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline &&
         !(processesWithArgument(runtime.path()).empty() &&
           processesWithArgument(profile.path()).empty())) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(processesWithArgument(runtime.path()), std::vector<int>{});
  EXPECT_EQ(processesWithArgument(profile.path()), std::vector<int>{});
}

// The app of the SIGKILL test: ready once its view has a page, then waits to be killed.
int holdHost(const std::string& profile, const std::string& runtime) {
  host::HostOptions options = displayHostOptions("https://localhost", runtime);
  options.browser.profileDir = profile;
  HostHarness harness(std::move(options));
  auto view = harness.openView();
  if (!view || !view->ok(method::kSetSize, List{320.0, 200.0, 1.0})) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) ::pause();
}

}  // namespace
}  // namespace webview_test

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--hold-host") {
    return webview_test::holdHost(argv[2], argv[3]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
