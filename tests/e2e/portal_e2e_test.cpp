// The app end to end: the `portal` binary under Xvfb with the real web view host, Chromium and
// the demo portal. Signs in with the keyboard and mouse as a user would, then checks what the
// screen and the X server's mouse cursor show.

#include "portal_fixture.h"

namespace e2e {
namespace {

TEST_F(PortalEndToEnd, SignInFollowALinkAndScrollTheLongTable) {
  const auto started = Clock::now();
  startApp();

  // The window appears with the title the host process gives it, 1280 by 800.
  ASSERT_NO_FATAL_FAILURE(takeWindow());
  const WindowGeometry* window = &window_;
  EXPECT_EQ(window->width, 1280);
  EXPECT_EQ(window->height, 800);

  // The sign-in page: the portal's header and a form with two text fields.
  Screenshot shot;
  ASSERT_TRUE(poll(
      [&] {
        shot = grabSurface();
        return showsHeaderBar(shot) && fieldEdges(shot).size() >= 4;
      },
      60s))
      << "the sign-in page never showed";
  std::printf("sign-in page on screen %.1f s after start\n", secondsSince(started));
  // Told which source to use, the app uses it (and never falls back from the display).
  if (const char* source = std::getenv("PORTAL_FRAME_SOURCE")) {
    const std::string expected = source == std::string("display") ? "frames from a private display"
                                                                  : "frames from the screencast";
    EXPECT_NE(portalLog().find(expected), std::string::npos)
        << "the app did not use the " << source << " source";
  }
  savePng(shot, artifactDir_ + "/1-sign-in.png");

  // Each field is drawn as a top and a bottom edge: click between them and type.
  const std::vector<Line> borders = fieldEdges(shot);
  const int fieldX = borders[0].run.x + borders[0].run.length / 2;
  clickAt(fieldX, (borders[0].y + borders[1].y) / 2);
  xdotool({"type", "--delay", "40", "demo"});
  clickAt(fieldX, (borders[2].y + borders[3].y) / 2);
  xdotool({"type", "--delay", "40", "demo123"});
  xdotool({"key", "Return"});

  // The dashboard: no form any more, and its cards are far wider than the sign-in card.
  ASSERT_TRUE(poll(
      [&] {
        shot = grabSurface();
        return showsHeaderBar(shot) && fieldEdges(shot).empty() && widestWhiteRun(shot) > 700;
      },
      30s))
      << "the dashboard never showed after signing in";
  ASSERT_TRUE(waitForStillSurface(&shot));
  savePng(shot, artifactDir_ + "/2-dashboard.png");

  // The mouse cursor follows the page. Our own buttons show the pointing hand; so must a link.
  xdotool({"mousemove", std::to_string(window->x + 32), std::to_string(window->y + 32)});
  std::optional<CursorLook> hand;
  ASSERT_TRUE(poll([&] { return (hand = x_.cursor()).has_value(); }, 5s)) << "no XFixes";
  std::this_thread::sleep_for(300ms);
  hand = x_.cursor();
  moveTo(40, 400);  // the page's plain background beside the cards
  std::optional<CursorLook> plain;
  ASSERT_TRUE(poll([&] { return (plain = x_.cursor()) && !(*plain == *hand); }, 10s))
      << "the cursor over the page's background is still " << describe(*hand);

  // The first link (Payslips): the first row of link-blue text below the header.
  int linkX = -1, linkY = -1;
  for (int y = 70; y < shot.height && linkY < 0; ++y) {
    long sumX = 0, count = 0;
    for (int x = 0; x < shot.width; ++x) {
      if (linkBlue()(shot.at(x, y))) sumX += x, ++count;
    }
    if (count >= 15) linkX = static_cast<int>(sumX / count), linkY = y + 5;  // into the word
  }
  ASSERT_GE(linkY, 0) << "no link on the dashboard";
  moveTo(linkX, linkY);
  std::optional<CursorLook> overLink;
  EXPECT_TRUE(poll([&] { return (overLink = x_.cursor()) && *overLink == *hand; }, 10s))
      << "over the link the cursor is " << (overLink ? describe(*overLink) : "unknown")
      << ", not the hand " << describe(*hand);
  moveTo(40, 400);
  EXPECT_TRUE(poll([&] { return (plain = x_.cursor()) && !(*plain == *hand); }, 10s))
      << "the hand stayed after leaving the link";

  // The first link is the payslips: a table of 200 rows, far longer than the window.
  clickAt(linkX, linkY);
  ASSERT_TRUE(poll(
      [&] {
        shot = grabSurface();
        return showsHeaderBar(shot) &&
               horizontalLines(shot, nearColour(kTableRule, 10), 800).size() >= 8;
      },
      30s))
      << "the payslip table never showed";
  Screenshot before;
  ASSERT_TRUE(waitForStillSurface(&before));
  savePng(before, artifactDir_ + "/3-payslips.png");

  // Three notches of the wheel over the table scroll the page down: the header leaves the top.
  moveTo(surface_.width / 2, surface_.height / 2);
  xdotool({"click", "--repeat", "3", "--delay", "80", "5"});
  ASSERT_TRUE(poll(
      [&] {
        shot = grabSurface();
        return differingShare(before, shot, 12) > 0.05 && !showsHeaderBar(shot);
      },
      15s))
      << "the wheel did not scroll the table";
  ASSERT_TRUE(waitForStillSurface(&shot));
  savePng(shot, artifactDir_ + "/4-payslips-scrolled.png");
  std::printf("journey done %.1f s after start\n", secondsSince(started));

  // Quitting the app ends Chromium too: only the app is signalled.
  const std::optional<int> status = app_.terminate(15s);
  ASSERT_TRUE(status.has_value()) << "the app did not quit on SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_TRUE(poll([&] { return processesMentioning(profileRoot()).empty(); }, 10s))
      << processesMentioning(profileRoot()).size() << " browser processes left behind";
}

}  // namespace
}  // namespace e2e
