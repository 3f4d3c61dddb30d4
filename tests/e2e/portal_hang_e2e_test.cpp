// A page stuck in a script loop, end to end in the app under Xvfb with the product's settings:
// within 20 s of the hang the window says so over the dimmed page, and the window's refresh
// button brings the page back, still signed in, within 25 s of the hang's start.

#include <algorithm>
#include <cstdio>

#include "portal_fixture.h"

namespace e2e {
namespace {

constexpr auto kNoticeWithin = 20s;
constexpr auto kBackWithin = 25s;

int luma(Rgb p) { return (p.r * 299 + p.g * 587 + p.b * 114) / 1000; }

class PortalPageHang : public PortalEndToEnd {
 protected:
  // Pressing anywhere on it starts a script loop that never ends.
  std::string landingPage() const override { return "/tavrin/busy.php"; }

  void signInToTheBusyPage() {
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    Screenshot shot;
    ASSERT_TRUE(poll(
        [&] {
          shot = grabSurface();
          return showsHeaderBar(shot) && fieldEdges(shot).empty();
        },
        30s))
        << "the busy page never showed";
    ASSERT_TRUE(waitForStillSurface(&page_));
  }

  // The mean luma of the page outside its middle, where the notice and the spinner go.
  static double outerLuma(const Screenshot& shot) {
    double sum = 0;
    int count = 0;
    for (int y = 80; y < shot.height; y += 17) {
      for (int x = 0; x < shot.width; x += 23) {
        if (std::abs(x - shot.width / 2) < 250 && std::abs(y - shot.height / 2) < 150) continue;
        sum += luma(shot.at(x, y));
        ++count;
      }
    }
    return count ? sum / count : 0;
  }
  // The brightest spot of the middle: the notice's light panel, never the dimmed page.
  static int middleLuma(const Screenshot& shot) {
    int brightest = 0;
    for (int dy = -30; dy <= 30; dy += 5) {
      for (int dx = -60; dx <= 60; dx += 5) {
        brightest = std::max(brightest, luma(shot.at(shot.width / 2 + dx, shot.height / 2 + dy)));
      }
    }
    return brightest;
  }

  bool showsNoticeOverDimmedPage() {
    const Screenshot shot = grabSurface();
    const double before = outerLuma(page_);
    const double now = outerLuma(shot);
    return now < before * 0.8 && now > before * 0.4 && middleLuma(shot) > 200;
  }

  bool showsPageAgain() {
    const Screenshot shot = grabSurface();
    return showsHeaderBar(shot) && fieldEdges(shot).empty() &&
           std::abs(outerLuma(shot) - outerLuma(page_)) < 3;
  }

  // The window's refresh button, in the surface's coordinates.
  void pressRefresh() {
    clickAt(window_.width - kOverlayOffset - kFloatingButtonSize / 2 - kSurfaceInset,
            kOverlayOffset + kFloatingButtonSize / 2 - kSurfaceInset);
  }

  static constexpr int kOverlayOffset = 12;
  static constexpr int kFloatingButtonSize = 40;
  Screenshot page_;
};

TEST_F(PortalPageHang, TheNoticeShowsAndTheRefreshButtonBringsThePageBack) {
  ASSERT_NO_FATAL_FAILURE(signInToTheBusyPage());
  savePng(page_, artifactDir_ + "/hang-1-busy-page.png");

  const auto hang = Clock::now();
  clickAt(surface_.width / 3, surface_.height * 2 / 3);
  ASSERT_TRUE(poll([&] { return showsNoticeOverDimmedPage(); }, kNoticeWithin))
      << "no notice over the dimmed page within 20 s of the hang";
  const double noticed = secondsSince(hang);
  savePng(grabSurface(), artifactDir_ + "/hang-2-notice.png");

  pressRefresh();
  ASSERT_TRUE(poll(
      [&] { return showsPageAgain(); },
      std::chrono::duration_cast<std::chrono::milliseconds>(kBackWithin - (Clock::now() - hang))))
      << "the page did not come back within 25 s of the hang";
  const double back = secondsSince(hang);
  savePng(grabSurface(), artifactDir_ + "/hang-3-back.png");
  std::printf("page hang in the app: notice after %.1f s, page back after %.1f s\n", noticed, back);
}

}  // namespace
}  // namespace e2e
