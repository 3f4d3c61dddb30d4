// The portal page's start-up sequence, its loading-state listener and its buttons.

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "app/portal_config.h"
#include "app/widgets/elevation_shadow.h"
#include "app/widgets/floating_action_button.h"
#include "app/widgets/progress_spinner.h"
#include "messaging/errors.h"
#include "page_fixture.h"

namespace testing_support {
namespace {

using Strings = std::vector<std::string>;

bool refusedByFakeHost(const std::exception_ptr& error) {
  const auto* platform = errorAs<messaging::PlatformException>(error);
  return platform && platform->code() == "E_FAKE";
}

TEST(PortalConfig, PortalUrlIsTheLoginPageOfTheBuildsHttpsOrigin) {
  const std::string origin(portal::portalOrigin());
  EXPECT_EQ(origin.rfind("https://", 0), 0u) << origin;
  EXPECT_NE(origin.back(), '/');
  EXPECT_EQ(portal::portalUrl(), origin + "/tavrin/login.php");
}

using StartUp = PageFixture;

// initialize, then loadUrl with the portal URL, then one rebuild; the first build does not wait
// for any of it.
TEST_F(StartUp, RunsInitializeThenLoadUrlThenRebuildsOnce) {
  host.hold("initialize");
  host.hold("loadUrl");
  openPage();
  EXPECT_EQ(Access::buildCount(*page), 1) << "the first build does not wait for the host";
  EXPECT_TRUE(Access::isLoading(*page));
  EXPECT_TRUE(spinnerShown());
  for (const char* name : {"surface", "titleBadge", "backButton", "refreshButton"}) {
    EXPECT_TRUE(part(name)->isVisibleTo(page.get())) << name;
  }
  ASSERT_TRUE(runUntil([&] { return !host.received().empty(); }));
  drainEvents();
  EXPECT_EQ(host.received(), Strings{"initialize"});
  EXPECT_EQ(Access::buildCount(*page), 1);

  ASSERT_TRUE(host.release("initialize"));
  ASSERT_TRUE(runUntil([&] { return !host.received({"loadUrl"}).empty(); }));
  drainEvents();
  EXPECT_EQ(host.received({"initialize", "listen", "loadUrl"}),
            (Strings{"initialize", "listen", "loadUrl"}));
  EXPECT_EQ(host.commandsNamed("loadUrl").back().arguments, messaging::Value(portal::portalUrl()));
  EXPECT_EQ(Access::buildCount(*page), 1) << "no rebuild before loadUrl has been answered";
  EXPECT_EQ(Access::rebuildRequests(*page), 0);

  ASSERT_TRUE(host.release("loadUrl"));
  ASSERT_TRUE(runUntil([&] { return Access::buildCount(*page) == 2; }));
  drainEvents();
  EXPECT_EQ(Access::buildCount(*page), 2);
  EXPECT_EQ(Access::rebuildRequests(*page), 1);
  EXPECT_TRUE(spinnerShown()) << "the rebuild alone changes nothing in the look";
  EXPECT_EQ(host.received({"initialize", "loadUrl", "goBack", "reload"}),
            (Strings{"initialize", "loadUrl"}));

  // The subscription is in place: the next loading state reaches the page.
  sendLoadingStateAndWaitForRebuild(2);
  EXPECT_FALSE(spinnerShown());
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

// A refused loadUrl ends the sequence before its rebuild; the failure goes to the
// unhandled-error sink, and the page still follows the loading states the host reports.
TEST_F(StartUp, ARefusedLoadUrlGoesToTheSinkAndTheSpinnerStillFollowsTheHost) {
  host.answerCommandWith("loadUrl", FakeWebviewHost::refusal());
  openPage();
  ASSERT_TRUE(runUntil([&] {
    for (const auto& error : unhandled.errors()) {
      if (refusedByFakeHost(error)) return true;
    }
    return false;
  }));
  drainEvents();
  EXPECT_EQ(host.received({"initialize", "listen", "loadUrl"}),
            (Strings{"initialize", "listen", "loadUrl"}));
  EXPECT_EQ(Access::buildCount(*page), 1);
  EXPECT_TRUE(spinnerShown());
  EXPECT_EQ(page->findChild<QWidget*>("failureNotice"), nullptr) << "the browser did start";

  sendLoadingStateAndWaitForRebuild(2);
  EXPECT_FALSE(spinnerShown());
}

// The host may report the end of the navigation right after answering loadUrl, before the
// start-up sequence has resumed; that value still ends the spinner, whose box then no longer
// takes the pointer.
TEST_F(StartUp, ALoadingStateSentRightAfterTheLoadUrlAnswerEndsTheSpinner) {
  host.hold("loadUrl");
  openPage();
  ASSERT_TRUE(runUntil([&] { return !host.received({"loadUrl"}).empty(); }));
  auto* spinner = part("spinner");
  const QPoint spinnerCentre = spinner->geometry().center();
  EXPECT_EQ(page->childAt(spinnerCentre), spinner);

  ASSERT_TRUE(host.release("loadUrl"));
  host.sendEvent("loadingStateChanged", 2);
  ASSERT_TRUE(runUntil([&] { return !spinnerShown(); }));
  drainEvents();
  EXPECT_FALSE(Access::isLoading(*page));
  EXPECT_FALSE(spinnerShown());
  EXPECT_EQ(page->childAt(spinnerCentre), part("surface"));
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

using StartFailure = PageFixture;

// When the host cannot create the web view, the notice says why in place of the spinner, and
// Try again runs the start-up again until the host agrees; the portal then starts as usual,
// with the surface's size sent to the new web view.
TEST_F(StartFailure, ShowsTheHostsReasonAndTryAgainStartsThePortal) {
  const auto refusedWith = [](const char* reason) {
    return messaging::MethodResult::error("browser-unavailable", std::string(reason));
  };
  host.answerInitializeWith(refusedWith("cannot run /usr/bin/chromium: No such file"));
  openPage({900, 700});
  QWidget* notice = nullptr;
  ASSERT_TRUE(runUntil([&] {
    notice = page->findChild<QWidget*>("failureNotice");
    return notice && notice->isVisible();
  }));
  auto* message = notice->findChild<QLabel*>();
  auto* tryAgain = notice->findChild<QPushButton*>();
  ASSERT_NE(message, nullptr);
  ASSERT_NE(tryAgain, nullptr);
  EXPECT_TRUE(message->text().contains("cannot run /usr/bin/chromium: No such file"))
      << message->text().toStdString();
  EXPECT_EQ(tryAgain->text(), QStringLiteral("Try again"));
  EXPECT_FALSE(spinnerShown());
  EXPECT_TRUE(Access::isLoading(*page)) << "no navigation has been reported";
  const QPoint buttonCentre = tryAgain->mapTo(page.get(), tryAgain->rect().center());
  EXPECT_EQ(page->childAt(buttonCentre), tryAgain) << "nothing covers the button";
  EXPECT_EQ(host.received({"initialize", "listen", "loadUrl"}), Strings{"initialize"});

  // Still refused: the notice stays, with the new reason, and the button is usable again.
  host.answerInitializeWith(refusedWith("the browser exited at once (status 1)"));
  QTest::mouseClick(tryAgain, Qt::LeftButton);
  EXPECT_FALSE(tryAgain->isEnabled()) << "one attempt at a time";
  ASSERT_TRUE(runUntil([&] { return tryAgain->isEnabled(); }));
  drainEvents();
  EXPECT_TRUE(message->text().contains("the browser exited at once (status 1)"))
      << message->text().toStdString();
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(host.received({"initialize", "listen", "loadUrl"}),
            (Strings{"initialize", "initialize"}));

  // The host agrees: the notice goes, the spinner is back until the page has loaded.
  host.answerInitializeWith(messaging::MethodResult::success(
      messaging::Value(messaging::Map{{"textureId", host.textureId()}})));
  QTest::mouseClick(tryAgain, Qt::LeftButton);
  ASSERT_TRUE(runUntil([&] { return !host.commandsNamed("setSize").empty(); }));
  drainEvents();
  EXPECT_FALSE(notice->isVisible());
  EXPECT_TRUE(spinnerShown());
  EXPECT_EQ(host.received({"initialize", "listen", "loadUrl"}),
            (Strings{"initialize", "initialize", "initialize", "listen", "loadUrl"}));
  EXPECT_EQ(host.commandsNamed("loadUrl").back().arguments, messaging::Value(portal::portalUrl()));
  const QWidget* surface = part("surface");
  const messaging::Value size = host.commandsNamed("setSize").back().arguments;
  ASSERT_TRUE(size.isList());
  EXPECT_EQ(size.asList().at(0), messaging::Value(double(surface->width())));
  EXPECT_EQ(size.asList().at(1), messaging::Value(double(surface->height())));
  EXPECT_EQ(host.commandsNamed("setSize").size(), 1u);

  sendLoadingStateAndWaitForRebuild(2);
  EXPECT_FALSE(spinnerShown());
}

using LoadingStateListener = PageFixture;

// Only `loading` (1) shows the spinner; `none` (0) hides it like `navigationCompleted` (2).
// Every value rebuilds, also when it changes nothing.
TEST_F(LoadingStateListener, OnlyLoadingShowsTheSpinnerAndEveryValueRebuilds) {
  openStartedPage();
  struct Step {
    std::int64_t position;
    bool spinner;
  };
  const Step steps[] = {{1, true},  {0, false}, {0, false}, {1, true}, {1, true},
                        {2, false}, {2, false}, {1, true},  {0, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.position);
    sendLoadingStateAndWaitForRebuild(step.position);
    EXPECT_EQ(Access::isLoading(*page), step.spinner);
    EXPECT_EQ(spinnerShown(), step.spinner);
    EXPECT_EQ(part<portal::ProgressSpinner>("spinner")->isAnimating(), step.spinner)
        << "animates only while shown";
  }
  EXPECT_EQ(unhandled.count(), 0u);
}

// Each value asks for a rebuild; requests made before the rebuild runs share it.
TEST_F(LoadingStateListener, ValuesArrivingTogetherShareOneRebuild) {
  openStartedPage();
  const int builds = Access::buildCount(*page);
  const int requests = Access::rebuildRequests(*page);
  host.sendEvent("loadingStateChanged", 2);
  host.sendEvent("loadingStateChanged", 1);
  ASSERT_TRUE(runUntil([&] { return Access::rebuildRequests(*page) == requests + 2; }));
  drainEvents();
  EXPECT_EQ(Access::buildCount(*page), builds + 1);
  EXPECT_TRUE(spinnerShown()) << "the last value wins";
}

// While the browser or the page starts again the spinner shows over the dimmed page, whatever
// the loading state; while the surface's notice is up (a stuck page, a failed browser) the notice
// has the middle. The refresh button during a hang sends the same "reload" as the notice's
// Reload, which the host answers by replacing the page.
TEST_F(LoadingStateListener, RecoveryShowsTheSpinnerAndANoticeTakesItsPlace) {
  openStartedPage();
  sendLoadingStateAndWaitForRebuild(2);
  ASSERT_FALSE(spinnerShown());
  auto sendState = [&](const char* state) {
    const int builds = Access::buildCount(*page);
    host.sendEvent("browserStateChanged", messaging::Value(state));
    ASSERT_TRUE(runUntil([&] { return Access::buildCount(*page) > builds; }));
    drainEvents();
  };
  struct Step {
    const char* state;
    std::int64_t loading;  // -1: none sent
    bool spinner;
  };
  const Step steps[] = {{"recovering", -1, true},   {"recovering", 1, true},
                        {"recovering", 2, true},    {"running", -1, false},
                        {"unresponsive", 1, false}, {"recovering", -1, true},
                        {"failed", -1, false},      {"running", 1, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.state) + " " + std::to_string(step.loading));
    ASSERT_NO_FATAL_FAILURE(sendState(step.state));
    if (step.loading >= 0) sendLoadingStateAndWaitForRebuild(step.loading);
    EXPECT_EQ(spinnerShown(), step.spinner);
  }

  ASSERT_NO_FATAL_FAILURE(sendState("unresponsive"));
  host.clearCalls();
  QTest::mouseClick(part<QAbstractButton>("refreshButton"), Qt::LeftButton);
  ASSERT_TRUE(runUntil([&] { return !host.received({"reload"}).empty(); }));
  EXPECT_EQ(host.received({"reload", "waitForPage"}), Strings{"reload"});
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

using Buttons = PageFixture;

// Before initialize has completed the commands reach no web view (their failures go to the
// unhandled-error sink); afterwards each press sends exactly its command. The buttons are
// never disabled.
TEST_F(Buttons, ReachTheWebViewOnlyOnceItExists) {
  host.hold("initialize");
  openPage();
  auto* back = part<QAbstractButton>("backButton");
  auto* refresh = part<QAbstractButton>("refreshButton");
  EXPECT_TRUE(back->isEnabled());
  EXPECT_TRUE(refresh->isEnabled());
  QTest::mouseClick(back, Qt::LeftButton);
  QTest::mouseClick(refresh, Qt::LeftButton);
  drainEvents();
  EXPECT_EQ(host.received(), Strings{"initialize"});
  EXPECT_EQ(unhandled.count(), 2u) << "one dropped failure per press";

  ASSERT_TRUE(host.release("initialize"));
  ASSERT_TRUE(runUntil([&] { return Access::buildCount(*page) == 2; }));
  unhandled.clear();
  QTest::mouseClick(back, Qt::LeftButton);
  QTest::mouseClick(refresh, Qt::LeftButton);
  QTest::mouseClick(back, Qt::LeftButton);
  ASSERT_TRUE(runUntil([&] { return host.received({"goBack", "reload"}).size() == 3; }));
  drainEvents();
  EXPECT_EQ(host.received({"goBack", "reload"}), (Strings{"goBack", "reload", "goBack"}));
  EXPECT_EQ(host.commandsNamed("goBack").back().arguments, messaging::Value());
  EXPECT_EQ(unhandled.count(), 0u);
}

// A press on the disc clicks; a press in the square's corner outside the disc is not the
// button's.
TEST_F(Buttons, TakeThePointerOverTheirDiscOnly) {
  openStartedPage();
  auto* back = part<QAbstractButton>("backButton");
  EXPECT_EQ(page->childAt(back->geometry().center()), back);
  EXPECT_NE(page->childAt(back->geometry().topLeft() + QPoint(1, 1)), back);
  EXPECT_EQ(back->focusPolicy(), Qt::NoFocus) << "a click leaves the page's focus alone";
}

// Assistive technology reads the buttons by name and description and the badge as the window's
// heading; none of them takes the keyboard or shows a tooltip.
TEST_F(Buttons, AreNamedForAssistiveTechnology) {
  openStartedPage();
  const struct {
    const char* part;
    const char* name;
    const char* description;
    QAccessible::Role role;
  } cases[] = {
      {"backButton", "Back", "Go back to the previous page", QAccessible::Button},
      {"refreshButton", "Reload", "Load the page again", QAccessible::Button},
      {"titleBadge", "Tavrin Digital HRMS Portal", "", QAccessible::Heading},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    auto* widget = part<QWidget>(c.part);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), c.role);
    EXPECT_EQ(iface->text(QAccessible::Name), c.name);
    EXPECT_EQ(iface->text(QAccessible::Description), c.description);
    EXPECT_FALSE(iface->state().focusable);
    EXPECT_TRUE(widget->toolTip().isEmpty());
  }
}

// Hovering lightens the disc and lifts it; pressing keeps it lifted; leaving lets it rest.
TEST_F(Buttons, HoverAndPressLiftAndLightenTheButton) {
  openStartedPage();
  auto* back = part<portal::FloatingActionButton>("backButton");
  const auto& shadow = back->shadow();
  const QPoint onDisc(8, 20);  // inside the disc, clear of the icon
  const auto discLightness = [&] { return back->grab().toImage().pixelColor(onDisc).lightness(); };
  EXPECT_EQ(shadow.elevation(), 2);
  EXPECT_EQ(shadow.geometry().center(), back->geometry().center());
  const int resting = discLightness();

  QEnterEvent enter{QPointF(onDisc), QPointF(onDisc), back->mapToGlobal(QPointF(onDisc))};
  QCoreApplication::sendEvent(back, &enter);
  EXPECT_EQ(shadow.elevation(), 8);
  const int hovered = discLightness();
  EXPECT_GT(hovered, resting);

  QTest::mousePress(back, Qt::LeftButton, {}, onDisc);
  EXPECT_EQ(shadow.elevation(), 6);
  EXPECT_GT(discLightness(), hovered);
  QTest::mouseRelease(back, Qt::LeftButton, {}, onDisc);
  EXPECT_EQ(shadow.elevation(), 8);

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(back, &leave);
  EXPECT_EQ(shadow.elevation(), 2);
  EXPECT_EQ(discLightness(), resting);
}

}  // namespace
}  // namespace testing_support
