// Windows that pages open, on the offscreen platform: where they go and how big, what they show
// and send, how they close, and the dialogs of their pages.

#include <gtest/gtest.h>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <string>
#include <vector>

#include "child_window_fixture.h"
#include "webview/src/surface/webview.h"

namespace testing_support {
namespace {

using portal::childWindowGeometry;
using portal::browser_ui::WindowRequest;

// --- size and place ---

struct Placement {
  // Also becomes the last part of the test's name, so it must be unique among the rows and hold
  // only letters, digits and underscores.
  const char* name;
  // An empty value means that the page did not ask for it, which is different from asking for 0.
  std::optional<int> width, height, left, top;
  QRect opener;
  QRect expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Placement's namespace.
// Failures then show the row's name instead of raw bytes.
void PrintTo(const Placement& placement, std::ostream* os) { *os << placement.name; }

// Needs no window or event loop: the geometry is a plain function of the request, the available
// area and the opener.
class ChildWindowPlacement : public ::testing::TestWithParam<Placement> {};

// A 1400x900 screen with a 30 px panel along the top.
constexpr QRect kAvailable{0, 30, 1400, 870};
// QRect counts its last pixel as inside, so the right edge is 100 + 1280 - 1 = 1379 and the centre
// (100 + 1379) / 2 = 739, rounded down.
constexpr QRect kOpener{100, 50, 1280, 800};  // centre (739, 449)

TEST_P(ChildWindowPlacement, FitsTheRequestToTheScreen) {
  const Placement& c = GetParam();
  WindowRequest request;
  request.width = c.width;
  request.height = c.height;
  request.left = c.left;
  request.top = c.top;
  EXPECT_EQ(childWindowGeometry(request, kAvailable, c.opener), c.expected);
}

// Size is settled first, then place. With nothing asked, 800x600 is centred on (739, 449): 739 -
// 400 = 339 and 449 - 300 = 149. Sizes are kept between 100x100 and the available area. A place
// beyond the edge is pulled back: for 640x480 the furthest is 1400 - 640 = 760 and 30 + 870 - 480
// = 420. The last row centres on an opener at (1539, 999), which gives (1139, 699) and is pulled
// back to (600, 300).
INSTANTIATE_TEST_SUITE_P(
    Requests, ChildWindowPlacement,
    ::testing::Values(
        Placement{"NothingAsked", {}, {}, {}, {}, kOpener, {339, 149, 800, 600}},
        Placement{"SizeCentredOverTheOpener", 640, 480, {}, {}, kOpener, {419, 209, 640, 480}},
        Placement{"WidthOnly", 300, {}, {}, {}, kOpener, {589, 149, 300, 600}},
        Placement{"PlaceAsked", 640, 480, 200, 300, kOpener, {200, 300, 640, 480}},
        Placement{"LeftOnly", 640, 480, 50, {}, kOpener, {50, 209, 640, 480}},
        Placement{"LargerThanTheScreen", 5000, 3000, 10, 10, kOpener, {0, 30, 1400, 870}},
        Placement{"TooSmall", 10, -5, 0, 40, kOpener, {0, 40, 100, 100}},
        Placement{"OffTheTopLeft", 640, 480, -500, -100, kOpener, {0, 30, 640, 480}},
        Placement{"OffTheBottomRight", 640, 480, 1000, 2000, kOpener, {760, 420, 640, 480}},
        Placement{
            "OpenerPartlyOffScreen", {}, {}, {}, {}, {900, 600, 1280, 800}, {600, 300, 800, 600}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the window ---

using ChildWindowTest = ChildWindowFixture;

TEST_F(ChildWindowTest, OpensAboveTheMainWindowAndShowsThePage) {
  showMainWindow();
  portal::ChildWindow* child = openWindow(12, {{"width", 640}, {"height", 480}});
  ASSERT_NE(child, nullptr);
  // The child has a parent and is still a window of its own. The transient parent below is what
  // tells the window system to keep it above the main window.
  EXPECT_TRUE(child->isWindow());
  EXPECT_EQ(child->parentWidget(), &window);
  ASSERT_NE(child->windowHandle(), nullptr);
  EXPECT_EQ(child->windowHandle()->transientParent(), window.windowHandle());
  const QRect available = window.screen()->availableGeometry();
  // Bounded by the screen, so the check also holds where the platform's screen is smaller than
  // 640x480.
  EXPECT_EQ(child->size(), QSize(640, 480).boundedTo(available.size()));
  EXPECT_TRUE(available.contains(QRect(child->frameGeometry().topLeft(), child->size())))
      << "on screen";
  EXPECT_EQ(child->surface()->geometry(), child->rect()) << "nothing but the page";
  // No title has arrived yet, so the window shows the address it was announced with.
  EXPECT_EQ(child->windowTitle(), QStringLiteral("https://hr.example/departments/add?popup=1"));

  // The page's title, and the address again when it has none.
  popup(12).sendEvent("titleChanged", "Add department");
  EXPECT_TRUE(runUntil([&] { return child->windowTitle() == "Add department"; }));
  // Changes the address before clearing the title, to show that the fallback is the current
  // address and not the one the window opened with.
  popup(12).sendEvent("urlChanged", "about:blank");
  popup(12).sendEvent("titleChanged", "");
  EXPECT_TRUE(runUntil([&] { return child->windowTitle() == "about:blank"; }));
  EXPECT_EQ(window.windowTitle(), portal::HostWindow::windowTitleText());

  // Its surface reports its size and forwards input to its own view.
  ASSERT_TRUE(runUntil([&] { return !popup(12).commandsNamed("setSize").empty(); }));
  // Takes the last report, since the surface may send several sizes while the window is being laid
  // out.
  const messaging::List size = popup(12).commandsNamed("setSize").back().arguments.asList();
  EXPECT_EQ(size[0], messaging::Value(double(child->surface()->width())));
  EXPECT_EQ(size[1], messaging::Value(double(child->surface()->height())));
  QTest::mouseClick(child->surface(), Qt::LeftButton, {}, QPoint(50, 60));
  QTest::keyClick(child->surface(), Qt::Key_A);
  // One click is a press and a release, and one key stroke a down and an up, so two commands of
  // each kind are expected.
  EXPECT_TRUE(runUntil([&] {
    return popup(12).commandsNamed("setPointerButton").size() == 2 &&
           popup(12).commandsNamed("keyEvent").size() == 2;
  }));
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

TEST_F(ChildWindowTest, TheUsersCloseAsksTheHostAndOnlyTheHostsAnswerEndsTheWindow) {
  showMainWindow();
  // The window is deleted when it ends; the QPointer turning null is how the test sees that.
  QPointer<portal::ChildWindow> child = openWindow(12);
  ASSERT_TRUE(child);

  // close() returns false because the window ignores the event and only sends a request to the
  // host.
  EXPECT_FALSE(child->close());
  ASSERT_TRUE(runUntil([&] { return browserUi.closeRequests().size() == 1; }));
  EXPECT_EQ(browserUi.closeRequests(), std::vector<std::int64_t>{12});
  // Lets everything already queued run first, so a hide or delete that was merely delayed would be
  // noticed below.
  drainEvents();
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->isVisible()) << "the page may keep itself open";

  // Waits for the first size report before counting, otherwise that late command could look like
  // one sent after the end.
  ASSERT_TRUE(runUntil([&] { return !popup(12).commandsNamed("setSize").empty(); }));
  const std::size_t sent = popup(12).commands().size();
  closeWindow(12);
  EXPECT_TRUE(runUntil([&] { return child.isNull(); }));
  EXPECT_EQ(windows->window(12), nullptr);
  EXPECT_EQ(popup(12).commands().size(), sent) << "nothing is sent after the view ended";
  closeWindow(12);  // once more, or an unknown id: no error
  closeWindow(99);
  // Still the one request from the user's close: windows ended by the host do not ask it again.
  EXPECT_EQ(browserUi.closeRequests().size(), 1u);
  EXPECT_TRUE(window.isVisible());
}

// Unlike the user's close of a single child, this one does not wait for the host: the children go
// with their main window.
TEST_F(ChildWindowTest, ClosingTheMainWindowEndsItsChildrenWithoutAsking) {
  showMainWindow();
  QPointer<portal::ChildWindow> first = openWindow(12);
  QPointer<portal::ChildWindow> second = openWindow(13, {{"left", 0}, {"top", 0}});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(windows->count(), 2);

  EXPECT_TRUE(window.close());
  EXPECT_TRUE(runUntil([&] { return first.isNull() && second.isNull(); }));
  EXPECT_EQ(windows->count(), 0);
  // A request could still be on its way, so the queue is emptied before checking that there is
  // none.
  drainEvents();
  EXPECT_TRUE(browserUi.closeRequests().empty());
}

// A window's page that stops answering gets the app's notice over that window's surface; its
// Reload goes to the window's own view (the host then closes the window).
TEST_F(ChildWindowTest, AnUnresponsivePageOfAWindowShowsTheNoticeInThatWindow) {
  showMainWindow();
  QPointer<portal::ChildWindow> child = openWindow(12);
  ASSERT_TRUE(child);
  // Skips hidden buttons, so a notice that exists but is not shown does not count.
  auto button = [](QWidget* in, const QString& label) -> QPushButton* {
    for (auto* candidate : in->findChildren<QPushButton*>()) {
      if (candidate->text() == label && candidate->isVisible()) return candidate;
    }
    return nullptr;
  };
  popup(12).sendEvent("browserStateChanged", messaging::Value("unresponsive"));
  ASSERT_TRUE(runUntil([&] { return button(child->surface(), "Reload") != nullptr; }));
  ASSERT_NE(button(child->surface(), "Wait"), nullptr);

  // Forgets earlier commands, so that a "reload" seen afterwards can only come from the click.
  popup(12).clearCalls();
  QTest::mouseClick(button(child->surface(), "Reload"), Qt::LeftButton);
  ASSERT_TRUE(runUntil([&] { return !popup(12).commandsNamed("reload").empty(); }));
  // The test plays the host here: the click only sends the command, and the window stays until it
  // is told to close.
  closeWindow(12);
  EXPECT_TRUE(runUntil([&] { return child.isNull(); }));
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

TEST_F(ChildWindowTest, ADialogOfAWindowsPageGoesOverThatWindow) {
  showMainWindow();
  QPointer<portal::ChildWindow> child = openWindow(12);
  ASSERT_TRUE(child);
  // Sends the same call for either view; only the texture id decides which window the dialog
  // belongs to. The main view's id was never opened as a child, so its dialog goes to the main
  // window.
  auto dialogFor = [&](std::int64_t textureId, const char* type) {
    return browserUi.invoke(method::kScriptDialog, Map{{"textureId", textureId},
                                                       {"type", type},
                                                       {"message", "Discard the form?"},
                                                       {"url", "https://hr.example/"},
                                                       {"offerSuppression", false}});
  };

  // The main view's goes over the main window; the window's over the window.
  auto mainAnswer = dialogFor(kMainTexture, "confirm");
  ASSERT_TRUE(runUntil([&] { return QApplication::activeModalWidget() != nullptr; }));
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->parentWidget(), &window);
  box->reject();
  BrowserUiHost::wait(mainAnswer);
  // The first box must be gone before the second call, or the next lookup could return it again.
  ASSERT_TRUE(runUntil([] { return QApplication::activeModalWidget() == nullptr; }));

  auto leave = dialogFor(12, "beforeunload");
  ASSERT_TRUE(runUntil([&] { return QApplication::activeModalWidget() != nullptr; }));
  box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->parentWidget(), child.data());
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  // The widget parent alone does not prove the stacking; this checks the link between the native
  // windows.
  EXPECT_EQ(box->windowHandle()->transientParent(), child->windowHandle());

  // A window that ends takes its dialog along, answered as cancelled.
  closeWindow(12);
  // For beforeunload, cancelled means "stay", and that is the answer even though the window itself
  // is ending. The call is never left open.
  EXPECT_EQ(BrowserUiHost::wait(leave).value, scriptAnswer(false, "", false));
  EXPECT_TRUE(runUntil([&] { return child.isNull(); }));
  EXPECT_EQ(dialogs->openDialogCount(), 0);
}

}  // namespace
}  // namespace testing_support
