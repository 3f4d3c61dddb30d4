#include "host/display/display_frame_grabber.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "display_test_support.h"
#include "host/display/engine_nudge.h"
#include "host/display/x_connection.h"
#include "texture/texture_registry.h"

namespace {

using display_test::ClientWindow;
using display_test::startDisplay;
using display_test::waitUntil;

std::uint32_t pixelAt(const texture::Frame& frame, int x, int y) {
  std::uint32_t pixel = 0;
  std::memcpy(&pixel, frame.pixels->data() + y * frame.stride + x * 4, 4);
  return pixel;
}

class DisplayFrameGrabberTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    display_ = startDisplay(320, 240);
    ASSERT_TRUE(display_);
    textureId_ = registry_.registerTexture();
  }

  std::unique_ptr<host::DisplayFrameGrabber> grab(unsigned long window,
                                                  bool onlyWithWindows = false) {
    host::DisplayGrabberOptions options;
    options.window = window;
    options.onlyWithWindows = onlyWithWindows;
    options.useShm = GetParam();
    auto grabber =
        host::DisplayFrameGrabber::start(display_->access(), registry_, textureId_, options);
    if (!grabber) {
      ADD_FAILURE() << grabber.error().message;
      return nullptr;
    }
    return std::move(*grabber);
  }

  // Waits for a published frame of which `check` approves.
  bool frameShows(const std::function<bool(const texture::Frame&)>& check) {
    return waitUntil([&] {
      const auto frame = registry_.peekFrame(textureId_);
      return frame && check(*frame);
    });
  }

  std::unique_ptr<host::PrivateDisplay> display_;
  texture::TextureRegistry registry_;
  std::int64_t textureId_ = 0;
};

TEST_P(DisplayFrameGrabberTest, PublishesTheWindowThenOnlyWhatChanged) {
  ClientWindow client(display_->access(), 10, 20, 200, 100, 0);
  client.fill(20, 30, 50, 40, 0xff0000);
  auto grabber = grab(client.window());
  ASSERT_TRUE(grabber);
  EXPECT_EQ(grabber->usesShm(), GetParam());

  ASSERT_TRUE(frameShows([](const texture::Frame& frame) {
    return frame.width == 200 && frame.height == 100 && frame.stride == 800 &&
           pixelAt(frame, 20, 30) == 0xffff0000 && pixelAt(frame, 69, 69) == 0xffff0000 &&
           pixelAt(frame, 70, 70) == 0xff000000 && pixelAt(frame, 19, 29) == 0xff000000;
  }));
  const host::DisplayGrabberStats whole = grabber->stats();
  EXPECT_EQ(whole.bytesCopied, 200u * 100u * 4u);

  client.fill(150, 80, 4, 3, 0x00ff00);
  ASSERT_TRUE(frameShows([](const texture::Frame& frame) {
    return pixelAt(frame, 150, 80) == 0xff00ff00 && pixelAt(frame, 153, 82) == 0xff00ff00 &&
           pixelAt(frame, 20, 30) == 0xffff0000;
  }));
  const host::DisplayGrabberStats after = grabber->stats();
  EXPECT_EQ(after.bytesCopied - whole.bytesCopied, 4u * 3u * 4u);
  EXPECT_GT(after.framesPublished, whole.framesPublished);
}

// A browser window at the origin of a larger screen: only its part is published and read.
TEST_P(DisplayFrameGrabberTest, PublishesOnlyTheVisiblePartOfTheRoot) {
  ClientWindow client(display_->access(), 0, 0, 120, 80, 0);
  client.fill(0, 0, 120, 80, 0x0000ff);
  auto grabber = grab(0);
  ASSERT_TRUE(grabber);
  grabber->setVisibleSize(120, 80);
  ASSERT_TRUE(frameShows([](const texture::Frame& frame) {
    return frame.width == 120 && frame.height == 80 && frame.stride == 480 &&
           pixelAt(frame, 119, 79) == 0xff0000ff;
  }));
  const host::DisplayGrabberStats before = grabber->stats();
  client.fill(100, 60, 4, 4, 0x00ff00);
  ClientWindow outside(display_->access(), 200, 100, 50, 50, 0);
  outside.fill(0, 0, 50, 50, 0xff0000);
  ASSERT_TRUE(frameShows([](const texture::Frame& frame) {
    return frame.width == 120 && pixelAt(frame, 101, 61) == 0xff00ff00;
  }));
  // What changed outside the visible part was not read.
  EXPECT_LE(grabber->stats().bytesCopied - before.bytesCopied, 4u * 4u * 4u);

  grabber->setVisibleSize(0, 0);
  ASSERT_TRUE(frameShows([](const texture::Frame& frame) {
    return frame.width == 320 && frame.height == 240 && pixelAt(frame, 210, 110) == 0xffff0000;
  }));
}

TEST_P(DisplayFrameGrabberTest, FollowsTheRootAndResizedWindows) {
  ClientWindow client(display_->access(), 0, 0, 200, 100, 0);
  client.fill(0, 0, 200, 100, 0x0000ff);
  {
    auto root = grab(0);
    ASSERT_TRUE(root);
    EXPECT_TRUE(frameShows([](const texture::Frame& frame) {
      return frame.width == 320 && frame.height == 240 && pixelAt(frame, 199, 99) == 0xff0000ff;
    }));
  }
  auto grabber = grab(client.window());
  ASSERT_TRUE(grabber);
  XResizeWindow(client.display(), client.window(), 120, 160);
  XSync(client.display(), False);
  client.fill(0, 0, 120, 160, 0x00ff00);
  EXPECT_TRUE(frameShows([](const texture::Frame& frame) {
    return frame.width == 120 && frame.height == 160 && frame.stride == 480 &&
           pixelAt(frame, 119, 159) == 0xff00ff00;
  }));
}

// The browser's windows go when it exits or restarts: the bare root is not shown meanwhile, the
// last picture stays until a window is drawn again.
TEST_P(DisplayFrameGrabberTest, PublishesNothingWhileNoWindowIsMapped) {
  auto grabber = grab(0, true);
  ASSERT_TRUE(grabber);
  auto first = std::make_unique<ClientWindow>(display_->access(), 0, 0, 120, 80, 0);
  first->fill(0, 0, 120, 80, 0x0000ff);
  ASSERT_TRUE(frameShows([](const texture::Frame& frame) {
    return frame.width == 320 && pixelAt(frame, 10, 10) == 0xff0000ff;
  }));

  const host::DisplayGrabberStats before = grabber->stats();
  first.reset();
  ASSERT_TRUE(waitUntil([&] { return grabber->stats().damageEvents > before.damageEvents; }))
      << "the grabber did not see the window go";
  // It reads and would publish right after; give it the time to.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(grabber->stats().framesPublished, before.framesPublished);
  EXPECT_EQ(pixelAt(*registry_.peekFrame(textureId_), 10, 10), 0xff0000ffu);

  ClientWindow second(display_->access(), 0, 0, 120, 80, 0);
  second.fill(0, 0, 120, 80, 0x00ff00);
  EXPECT_TRUE(frameShows([](const texture::Frame& frame) {
    return pixelAt(frame, 10, 10) == 0xff00ff00 && pixelAt(frame, 200, 200) == 0xff000000;
  }));
}

// A window that goes while the grabber reads what it drew: the read holds the bare root where
// the window was, and the grabber must not publish it.
TEST_P(DisplayFrameGrabberTest, PublishesNoBareRootWhenTheWindowGoesDuringARead) {
  auto grabber = grab(0, true);
  ASSERT_TRUE(grabber);
  for (int round = 0; round < 40; ++round) {
    // A colour of the round's own, so that the frame waited for is this window's.
    const std::uint32_t colour = round % 2 ? 0x0000ffu : 0xff0000u;
    auto window = std::make_unique<ClientWindow>(display_->access(), 0, 0, 120, 80, 0);
    window->fill(0, 0, 120, 80, colour);
    ASSERT_TRUE(frameShows([&](const texture::Frame& frame) {
      return pixelAt(frame, 10, 10) == (0xff000000u | colour);
    })) << "round "
        << round;
    // Damage to read, then the window's end right behind it.
    for (int x = 0; x < 120; x += 8) window->fill(x, 40, 4, 40, 0x00ff00);
    window.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(pixelAt(*registry_.peekFrame(textureId_), 10, 10), 0xff000000u | colour)
        << "round " << round << ": the bare root was published";
  }
}

// After a hold the window is published once it has been still a moment: what the browser puts
// on the screen right after the release (the notice that replaced its warning) is the first
// picture, not what the window held a moment before. Nothing drawn while held shows until then.
TEST_P(DisplayFrameGrabberTest, AfterAHoldPublishesTheWindowOnceItIsStill) {
  ClientWindow client(display_->access(), 0, 0, 120, 80, 0);
  client.fill(0, 0, 120, 80, 0x0000ff);
  auto grabber = grab(client.window());
  ASSERT_TRUE(grabber);
  ASSERT_TRUE(
      frameShows([](const texture::Frame& frame) { return pixelAt(frame, 10, 10) == 0xff0000ff; }));
  for (int round = 0; round < 10; ++round) {
    grabber->setHeld(true);
    const std::uint64_t before = grabber->stats().framesPublished;
    client.fill(0, 0, 120, 80, 0xff0000);  // the warning
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(grabber->stats().framesPublished, before) << "published while held";
    grabber->setHeld(false);
    client.fill(0, 0, 120, 80, 0x00ff00);  // the notice, a moment after the release
    ASSERT_TRUE(waitUntil([&] { return grabber->stats().framesPublished > before; }));
    const auto first = registry_.peekFrame(textureId_);
    ASSERT_TRUE(first);
    EXPECT_EQ(pixelAt(*first, 10, 10), 0xff00ff00u) << "round " << round;
    client.fill(0, 0, 120, 80, 0x0000ff);
    ASSERT_TRUE(frameShows(
        [](const texture::Frame& frame) { return pixelAt(frame, 10, 10) == 0xff0000ff; }));
  }
}

// The browser's pings while its pop-up comes and goes (engine_nudge.h), read for `span`.
int pingsWithin(const ClientWindow& browser, std::chrono::milliseconds span) {
  const Atom ping = XInternAtom(browser.display(), "_NET_WM_PING", False);
  int pings = 0;
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    while (XPending(browser.display()) > 0) {
      XEvent event;
      XNextEvent(browser.display(), &event);
      if (event.type == ClientMessage && event.xclient.window == browser.window() &&
          static_cast<Atom>(event.xclient.data.l[0]) == ping) {
        ++pings;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pings;
}

// A pop-up (an override-redirect window) that comes or goes wakes the browser's windows with a
// few pings; nothing else does.
TEST_P(DisplayFrameGrabberTest, APopUpThatComesOrGoesWakesTheBrowser) {
  auto grabber = grab(0, true);
  ASSERT_TRUE(grabber);
  ClientWindow browser(display_->access(), 0, 0, 200, 150, 0);
  browser.fill(0, 0, 200, 150, 0x0000ff);
  EXPECT_EQ(pingsWithin(browser, std::chrono::milliseconds(300)), 0) << "pinged without a pop-up";

  const base::Result<Display*> opened = host::xdisplay::openDisplay(display_->access());
  ASSERT_TRUE(opened);
  Display* popUpClient = *opened;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window popUp =
      XCreateWindow(popUpClient, DefaultRootWindow(popUpClient), 20, 20, 60, 40, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapWindow(popUpClient, popUp);
  XSync(popUpClient, False);
  const int afterMap = pingsWithin(browser, std::chrono::milliseconds(1600));
  EXPECT_GE(afterMap, 1) << "the pop-up's coming did not wake the browser";
  EXPECT_LE(afterMap, static_cast<int>(host::xdisplay::EngineNudge::kAfter.size()));

  XUnmapWindow(popUpClient, popUp);
  XSync(popUpClient, False);
  EXPECT_GE(pingsWithin(browser, std::chrono::milliseconds(1600)), 1)
      << "the pop-up's going did not wake the browser";
  XDestroyWindow(popUpClient, popUp);
  host::xdisplay::closeDisplay(popUpClient);
  EXPECT_EQ(pingsWithin(browser, std::chrono::milliseconds(300)), 0)
      << "an unmapped pop-up's end is no change";
}

TEST_P(DisplayFrameGrabberTest, SurvivesTheServerEnding) {
  auto grabber = grab(0);
  ASSERT_TRUE(grabber);
  ASSERT_TRUE(frameShows([](const texture::Frame&) { return true; }));
  display_.reset();
  // Xlib's default is to exit the process here; the grabber only stops.
  EXPECT_TRUE(waitUntil([&] { return !grabber->isConnected(); }));
  grabber.reset();
}

INSTANTIATE_TEST_SUITE_P(SharedMemoryAndPlain, DisplayFrameGrabberTest,
                         ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Shm" : "GetImage"; });

TEST(DisplayFrameGrabber, ReadsWithoutSharedMemoryWhenTheServerHasNone) {
  host::PrivateDisplayOptions options;
  options.width = 160;
  options.height = 120;
  options.extraArgs = {"-extension", "MIT-SHM"};
  auto started = host::PrivateDisplay::start(options);
  ASSERT_TRUE(started) << started.error().message;
  auto display = std::move(*started);
  ClientWindow client(display->access(), 0, 0, 160, 120, 0);
  client.fill(10, 10, 5, 5, 0xffff00);
  texture::TextureRegistry registry;
  const std::int64_t textureId = registry.registerTexture();
  auto grabbing = host::DisplayFrameGrabber::start(display->access(), registry, textureId,
                                                   {.window = client.window()});
  ASSERT_TRUE(grabbing) << grabbing.error().message;
  auto grabber = std::move(*grabbing);
  EXPECT_FALSE(grabber->usesShm());
  EXPECT_TRUE(waitUntil([&] {
    const auto frame = registry.peekFrame(textureId);
    return frame && pixelAt(*frame, 14, 14) == 0xffffff00 && pixelAt(*frame, 15, 15) == 0xff000000;
  }));
}

TEST(DisplayFrameGrabber, RefusesAMissingWindow) {
  auto display = startDisplay(64, 64);
  ASSERT_TRUE(display);
  texture::TextureRegistry registry;
  host::DisplayGrabberOptions options;
  options.window = 0x1fffff;  // no such window: an X error, which must not end the process
  const auto refused = host::DisplayFrameGrabber::start(display->access(), registry,
                                                        registry.registerTexture(), options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, base::ErrorCode::kSystem);
  EXPECT_NE(refused.error().message.find("window"), std::string::npos) << refused.error().message;
}

}  // namespace
