// What the surface offers around the page, on a real surface: the window's shortcuts, the page
// menu, files dragged from the desktop and the notice when the browser failed, each reaching
// the host as the protocol's commands.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <string>
#include <vector>

#include "surface_fixture.h"

namespace surface_testing {
namespace {

using messaging::List;
using messaging::Map;
using messaging::MethodCall;
using messaging::Value;
using testing_support::drainEvents;
using testing_support::runUntil;

std::string describe(const std::vector<MethodCall>& calls) {
  std::string text;
  for (const auto& call : calls) text += call.method + " " + call.arguments.toString() + "; ";
  return text;
}

class SurfaceBrowser : public SurfaceFixture {
 protected:
  void SetUp() override {
    initializeController();
    showSurface({300, 200});
    build();
    surface->setFocus();
    drainEvents();
    host.clearCalls();
  }

  void TearDown() override {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QGuiApplication::clipboard()->clear();
    SurfaceFixture::TearDown();
  }

  // The commands for the page since the last clear, without the size and pointer reports that
  // showing, resizing and the mouse cause.
  std::vector<MethodCall> pageCommands() {
    drainEvents();
    std::vector<MethodCall> commands;
    for (const auto& call : host.commands()) {
      if (call.method != "setSize" && call.method != "setCursorPos") commands.push_back(call);
    }
    return commands;
  }

  void expectPageCommands(const std::vector<MethodCall>& expected, const std::string& what) {
    const auto received = pageCommands();
    ASSERT_EQ(received.size(), expected.size()) << what << ": " << describe(received);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(received[i].method, expected[i].method) << what << ", command " << i;
      EXPECT_TRUE(sameValue(received[i].arguments, expected[i].arguments))
          << what << ", command " << i << ": " << received[i].arguments << " instead of "
          << expected[i].arguments;
    }
  }

  void key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text = {},
           bool autoRepeat = false) {
    QKeyEvent event(type, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(surface.get(), &event);
    EXPECT_TRUE(event.isAccepted());
  }
  void press(int k, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    // Widgets see ShortcutOverride first; the surface takes every key there.
    QKeyEvent override(QEvent::ShortcutOverride, k, modifiers, text);
    QApplication::sendEvent(surface.get(), &override);
    EXPECT_TRUE(override.isAccepted());
    key(QEvent::KeyPress, k, modifiers, text);
  }
  void click(int k, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    press(k, modifiers, text);
    key(QEvent::KeyRelease, k, modifiers, text);
  }

  static MethodCall zoom(double factor) { return {"setZoom", Value(factor)}; }
  // The type and DOM key of each key event, which is all that matters here.
  std::vector<std::string> keyEventsSeen() {
    std::vector<std::string> seen;
    for (const auto& call : pageCommands()) {
      if (call.method != "keyEvent") {
        seen.push_back(call.method);
        continue;
      }
      const auto& map = call.arguments.asMap();
      seen.push_back(map.find("type")->asString() + " " + map.find("key")->asString());
    }
    return seen;
  }
};

// --- window shortcuts ---

TEST_F(SurfaceBrowser, ShortcutsSendTheirCommandAndNoKey) {
  QGuiApplication::clipboard()->setText(QStringLiteral("Leave from 3 May\tto 7 May"));
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    MethodCall expected;
  };
  const Value pasted(Map{{"text", "Leave from 3 May\tto 7 May"}});
  const Case cases[] = {
      {"Alt+Left", Qt::Key_Left, Qt::AltModifier, {"goBack", Value()}},
      {"F5", Qt::Key_F5, Qt::NoModifier, {"reload", Value()}},
      {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, {"reload", Value()}},
      {"Ctrl+P", Qt::Key_P, Qt::ControlModifier, {"print", Value()}},
      {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, {"paste", pasted}},
      {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier, {"paste", pasted}},
  };
  for (const Case& c : cases) {
    host.clearCalls();
    click(c.key, c.modifiers);
    expectPageCommands({c.expected}, c.name);
  }

  QGuiApplication::clipboard()->clear();
  host.clearCalls();
  click(Qt::Key_V, Qt::ControlModifier);
  expectPageCommands({}, "Ctrl+V with an empty clipboard pastes nothing and types nothing");
}

TEST_F(SurfaceBrowser, ZoomShortcutsStepThroughTheLevelsAndStopAtTheEnds) {
  click(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
  click(Qt::Key_Equal, Qt::ControlModifier);
  click(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
  click(Qt::Key_0, Qt::ControlModifier);
  click(Qt::Key_Minus, Qt::ControlModifier);
  click(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
  expectPageCommands({zoom(1.1), zoom(1.25), zoom(1.5), zoom(1.0), zoom(0.9), zoom(0.8)}, "steps");

  // Held: the repeated presses step on; the one release ends it.
  host.clearCalls();
  key(QEvent::KeyPress, Qt::Key_Minus, Qt::ControlModifier, "-");
  key(QEvent::KeyPress, Qt::Key_Minus, Qt::ControlModifier, "-", true);
  key(QEvent::KeyRelease, Qt::Key_Minus, Qt::ControlModifier, "-", true);
  key(QEvent::KeyPress, Qt::Key_Minus, Qt::ControlModifier, "-", true);
  key(QEvent::KeyRelease, Qt::Key_Minus, Qt::ControlModifier, "-");
  expectPageCommands({zoom(0.75), zoom(0.67), zoom(0.5)}, "held");

  (void)controller.setZoom(5.0);
  drainEvents();
  host.clearCalls();
  click(Qt::Key_Plus, Qt::ControlModifier);
  click(Qt::Key_Equal, Qt::ControlModifier);
  click(Qt::Key_Minus, Qt::ControlModifier);
  expectPageCommands({zoom(4.0)}, "at 500 %");

  (void)controller.setZoom(0.25);
  drainEvents();
  host.clearCalls();
  click(Qt::Key_Minus, Qt::ControlModifier);
  click(Qt::Key_0, Qt::ControlModifier);
  click(Qt::Key_0, Qt::ControlModifier);
  expectPageCommands({zoom(1.0)}, "at 25 %, then back to normal once");
}

TEST_F(SurfaceBrowser, EditingKeysAndTypedCharactersStillGoToThePage) {
  click(Qt::Key_C, Qt::ControlModifier);
  click(Qt::Key_X, Qt::ControlModifier);
  click(Qt::Key_A, Qt::ControlModifier);
  click(Qt::Key_At, Qt::GroupSwitchModifier, "@");
  click(Qt::Key_BraceRight, Qt::ControlModifier | Qt::AltModifier, "}");
  click(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_EQ(keyEventsSeen(),
            (std::vector<std::string>{"keyDown c", "keyUp c", "keyDown x", "keyUp x", "keyDown a",
                                      "keyUp a", "keyDown @", "keyUp @", "keyDown }", "keyUp }",
                                      "keyDown Escape", "keyUp Escape"}));
}

TEST_F(SurfaceBrowser, TheReleaseOfAShortcutKeyStaysWithTheWindowWhateverWasLetGoFirst) {
  key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  key(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier, "\x12");
  key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  key(QEvent::KeyRelease, Qt::Key_R, Qt::NoModifier, "r");
  click(Qt::Key_R, Qt::NoModifier, "r");  // the next R is the page's again
  // A shortcut whose release never came (the focus moved) keeps no claim on the key.
  key(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier, "\x12");
  click(Qt::Key_R, Qt::NoModifier, "r");
  EXPECT_EQ(keyEventsSeen(),
            (std::vector<std::string>{"keyDown Control", "reload", "keyUp Control", "keyDown r",
                                      "keyUp r", "reload", "keyDown r", "keyUp r"}));
}

TEST_F(SurfaceBrowser, F11TogglesFullScreenAndEscapeStaysWithThePage) {
  surface->setWindowState(Qt::WindowMaximized);
  click(Qt::Key_F11, Qt::NoModifier);
  EXPECT_TRUE(surface->isFullScreen());
  click(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(surface->isFullScreen());
  click(Qt::Key_F11, Qt::NoModifier);
  EXPECT_FALSE(surface->isFullScreen());
  EXPECT_TRUE(surface->isMaximized()) << "comes back as it was";
  EXPECT_EQ(keyEventsSeen(), (std::vector<std::string>{"keyDown Escape", "keyUp Escape"}));
}

// --- the page menu ---

QString plainText(const QAction* action) {
  if (action->isSeparator()) return QStringLiteral("-");
  QString text = action->text().remove(QLatin1Char('&'));
  const QString keys = action->shortcut().toString(QKeySequence::NativeText);
  return keys.isEmpty() ? text : text + QLatin1Char('\t') + keys;
}

class SurfaceMenu : public SurfaceBrowser {
 protected:
  void requestMenu(QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse,
                   QPoint at = {40, 30}) {
    QContextMenuEvent event(reason, at, surface->mapToGlobal(at));
    QApplication::sendEvent(surface.get(), &event);
    EXPECT_TRUE(event.isAccepted());
  }
  // The host's word that the page left the menu to the app.
  void pageLeavesTheMenu() { host.sendEvent("contextMenuRequested", Value()); }
  static QMenu* openedMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

  QMenu* openMenu(QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse,
                  QPoint at = {40, 30}) {
    requestMenu(reason, at);
    pageLeavesTheMenu();
    EXPECT_TRUE(runUntil([] { return openedMenu() != nullptr; }));
    return openedMenu();
  }

  static QAction* actionLabelled(QMenu* menu, const QString& label) {
    for (QAction* action : menu->actions()) {
      if (action->text().remove(QLatin1Char('&')) == label) return action;
    }
    ADD_FAILURE() << "no action " << label.toStdString();
    return nullptr;
  }

  // Triggers one action of a freshly opened menu and closes it, as a click on it would.
  void choose(const QString& label) {
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QAction* action = actionLabelled(menu, label);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled()) << label.toStdString();
    action->trigger();
    menu->close();
    ASSERT_TRUE(runUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  }
};

TEST_F(SurfaceMenu, OffersTheEditingAndNavigationCommandsWithTheirKeys) {
  QGuiApplication::clipboard()->setText(QStringLiteral("x"));
  for (auto reason : {QContextMenuEvent::Mouse, QContextMenuEvent::Keyboard}) {
    QMenu* menu = openMenu(reason);
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (const QAction* action : menu->actions()) items << plainText(action);
    EXPECT_EQ(items, (QStringList{"Cut\tCtrl+X", "Copy\tCtrl+C", "Paste\tCtrl+V",
                                  "Select all\tCtrl+A", "-", "Back\tAlt+Left", "Reload\tF5"}));
    EXPECT_EQ(menu->pos(), surface->mapToGlobal(QPoint(40, 30)));
    menu->close();
    ASSERT_TRUE(runUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  }
  expectPageCommands({}, "opening the menu sends nothing");
}

TEST_F(SurfaceMenu, EachActionSendsItsCommand) {
  QGuiApplication::clipboard()->setText(QStringLiteral("Payslip, March"));
  const std::pair<QString, MethodCall> cases[] = {
      {"Cut", {"editCommand", Value("cut")}},
      {"Copy", {"editCommand", Value("copy")}},
      {"Paste", {"paste", Value(Map{{"text", "Payslip, March"}})}},
      {"Select all", {"editCommand", Value("selectAll")}},
      {"Back", {"goBack", Value()}},
      {"Reload", {"reload", Value()}},
  };
  for (const auto& [label, expected] : cases) {
    host.clearCalls();
    choose(label);
    expectPageCommands({expected}, label.toStdString());
  }
}

TEST_F(SurfaceMenu, BackFollowsTheHistoryAndPasteTheClipboard) {
  QGuiApplication::clipboard()->clear();
  QMenu* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(actionLabelled(menu, "Back")->isEnabled()) << "not known yet: offered";
  EXPECT_FALSE(actionLabelled(menu, "Paste")->isEnabled()) << "nothing to paste";
  menu->close();

  QGuiApplication::clipboard()->setText(QStringLiteral("x"));
  for (bool canGoBack : {false, true}) {
    host.sendEvent("historyChanged", Value(Map{{"canGoBack", canGoBack}, {"canGoForward", false}}));
    ASSERT_TRUE(runUntil([&] { return controller.canGoBack() == canGoBack; }));
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(actionLabelled(menu, "Back")->isEnabled(), canGoBack);
    EXPECT_TRUE(actionLabelled(menu, "Paste")->isEnabled());
    menu->close();
  }
}

// The page has the right button's press and its release as the user makes them; the menu
// opens once the page has left it to the app and the button is up.
TEST_F(SurfaceMenu, TheMenuWaitsForTheRightButtonsReleaseWhichReachesThePage) {
  auto mouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPointF at(40, 30);
    QMouseEvent event(type, at, surface->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(surface.get(), &event);
  };
  mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
  requestMenu();
  pageLeavesTheMenu();
  drainEvents();
  EXPECT_EQ(openedMenu(), nullptr) << "the button is still down";
  mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton);
  ASSERT_TRUE(runUntil([] { return openedMenu() != nullptr; }));
  EXPECT_EQ(openedMenu()->pos(), surface->mapToGlobal(QPoint(40, 30)));
  const Value down(Map{{"button", 2}, {"isDown", true}});
  const Value up(Map{{"button", 2}, {"isDown", false}});
  expectPageCommands({{"setPointerButton", down}, {"setPointerButton", up}}, "right button");
}

// Through the window, as the window system delivers a click: Qt makes the context-menu event of
// the press; the page's answer comes after the release.
TEST_F(SurfaceMenu, ARightClickOnTheWindowReachesThePageAndOpensTheMenu) {
  QTest::mouseClick(surface->windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(60, 50));
  pageLeavesTheMenu();
  ASSERT_TRUE(runUntil([] { return openedMenu() != nullptr; }));
  EXPECT_EQ(openedMenu()->pos(), surface->mapToGlobal(QPoint(60, 50)));
  const Value down(Map{{"button", 2}, {"isDown", true}});
  const Value up(Map{{"button", 2}, {"isDown", false}});
  expectPageCommands({{"setPointerButton", down}, {"setPointerButton", up}}, "right click");
}

// The menu waits for the page's answer (a page that shows its own gives none), and no page opens
// the app's by itself.
TEST_F(SurfaceMenu, OnlyTheUsersRequestThatThePageLeftOpensTheMenu) {
  requestMenu();
  drainEvents();
  EXPECT_EQ(openedMenu(), nullptr) << "not before the page has answered";
  pageLeavesTheMenu();
  ASSERT_TRUE(runUntil([] { return openedMenu() != nullptr; }));
  openedMenu()->close();
  ASSERT_TRUE(runUntil([] { return openedMenu() == nullptr; }));
  pageLeavesTheMenu();
  drainEvents();
  EXPECT_EQ(openedMenu(), nullptr) << "the request was answered already";
}

// --- files from the desktop ---

class SurfaceDrop : public SurfaceBrowser {
 protected:
  static constexpr Qt::DropActions kActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

  bool enter(const QMimeData& data, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
    QDragEnterEvent event(at, kActions, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(surface.get(), &event);
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
  }
  bool move(const QMimeData& data, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
    QDragMoveEvent event(at, kActions, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(surface.get(), &event);
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
  }
  bool drop(const QMimeData& data, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
    QDropEvent event(at, kActions, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(surface.get(), &event);
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
  }
  void leave() {
    QDragLeaveEvent event;
    QApplication::sendEvent(surface.get(), &event);
  }

  static MethodCall drag(const char* type, double x, double y, List files, int modifiers) {
    return {"dragEvent", Value(Map{{"type", type},
                                   {"x", x},
                                   {"y", y},
                                   {"files", std::move(files)},
                                   {"modifiers", modifiers}})};
  }
};

TEST_F(SurfaceDrop, LocalFilesAreDraggedOverAndDroppedOnThePage) {
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/home/staff/Leave form.pdf"),
                 QUrl("https://hrms.example/logo.png"), QUrl::fromLocalFile("/tmp/photo.jpg")});
  const List paths{"/home/staff/Leave form.pdf", "/tmp/photo.jpg"};
  EXPECT_TRUE(enter(files, {10, 20}, Qt::ShiftModifier));
  EXPECT_TRUE(move(files, {10, 20}, Qt::ShiftModifier)) << "a move that did not move";
  EXPECT_TRUE(move(files, {30, 40}));
  EXPECT_TRUE(move(files, {30, 40}, Qt::ControlModifier));
  EXPECT_TRUE(drop(files, {31.5, 41}, Qt::ControlModifier));
  expectPageCommands({drag("enter", 10, 20, paths, 8), drag("over", 30, 40, paths, 0),
                      drag("drop", 31.5, 41, paths, 2)},
                     "drop");

  host.clearCalls();
  EXPECT_TRUE(enter(files, {5, 6}));
  EXPECT_TRUE(move(files, {7, 6}));
  leave();
  leave();  // a second leave has no drag to end
  expectPageCommands(
      {drag("enter", 5, 6, paths, 0), drag("over", 7, 6, paths, 0), drag("leave", 7, 6, paths, 0)},
      "leave");
}

TEST_F(SurfaceDrop, DragsWithoutLocalFilesAreIgnored) {
  QMimeData text;
  text.setText(QStringLiteral("/home/staff/notes.txt"));
  QMimeData webLinks;
  webLinks.setUrls({QUrl("https://hrms.example/a.pdf")});
  for (const QMimeData* data : {&text, &webLinks}) {
    EXPECT_FALSE(enter(*data, {10, 10}));
    EXPECT_FALSE(move(*data, {20, 20}));
    EXPECT_FALSE(drop(*data, {20, 20}));
    leave();
  }
  expectPageCommands({}, "ignored drags");
}

// --- when the browser failed ---

TEST_F(SurfaceBrowser, AFailedBrowserShowsANoticeWhoseButtonRestartsIt) {
  auto button = [&]() -> QPushButton* {
    for (auto* candidate : surface->findChildren<QPushButton*>()) {
      if (candidate->text() == QStringLiteral("Try again")) return candidate;
    }
    return nullptr;
  };
  host.sendEvent("browserStateChanged", Value("recovering"));
  drainEvents();
  EXPECT_TRUE(button() == nullptr || !button()->isVisible()) << "recovering shows nothing";

  host.sendEvent("browserStateChanged", Value("failed"));
  ASSERT_TRUE(runUntil([&] { return button() && button()->isVisible(); }));
  QWidget* notice = button()->parentWidget();
  const auto* message = notice->findChild<QLabel*>();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), QStringLiteral("The portal stopped responding."));
  EXPECT_LE((notice->geometry().center() - surface->rect().center()).manhattanLength(), 2);
  EXPECT_LT(notice->width(), surface->width());

  surface->resize(500, 400);
  drainEvents();
  EXPECT_LE((notice->geometry().center() - surface->rect().center()).manhattanLength(), 2)
      << "stays centred";

  host.clearCalls();
  QTest::mouseClick(button(), Qt::LeftButton);
  EXPECT_FALSE(button()->isEnabled()) << "one attempt at a time";
  ASSERT_TRUE(runUntil([&] { return button()->isEnabled(); })) << "usable again once answered";
  expectPageCommands({{"restart", Value()}}, "Try again");

  host.sendEvent("browserStateChanged", Value("recovering"));
  drainEvents();
  EXPECT_TRUE(notice->isVisible()) << "until the browser runs again";
  host.sendEvent("browserStateChanged", Value("running"));
  ASSERT_TRUE(runUntil([&] { return !notice->isVisible(); }));

  host.sendEvent("browserStateChanged", Value("failed"));
  ASSERT_TRUE(runUntil([&] { return notice->isVisible(); })) << "and again on the next failure";
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

// A page that stops answering: the app's notice over it with Wait and Reload; Reload and the
// window's own reload (F5, the refresh button) send the same "reload", which the host answers by
// replacing the stuck page.
TEST_F(SurfaceBrowser, AnUnresponsivePageShowsANoticeWithWaitAndReload) {
  auto button = [&](const QString& label) -> QPushButton* {
    for (auto* candidate : surface->findChildren<QPushButton*>()) {
      if (candidate->text() == label && candidate->isVisible()) return candidate;
    }
    return nullptr;
  };
  auto noticeShown = [&] { return button("Wait") != nullptr && button("Reload") != nullptr; };
  host.sendEvent("browserStateChanged", Value("unresponsive"));
  ASSERT_TRUE(runUntil(noticeShown));
  EXPECT_EQ(button("Try again"), nullptr);
  QWidget* notice = button("Wait")->parentWidget();
  EXPECT_EQ(notice->findChild<QLabel*>()->text(), QStringLiteral("The page is not responding."));
  EXPECT_LE((notice->geometry().center() - surface->rect().center()).manhattanLength(), 2);
  EXPECT_LT(button("Wait")->geometry().right(), button("Reload")->geometry().left());

  host.clearCalls();
  QTest::mouseClick(button("Wait"), Qt::LeftButton);
  EXPECT_FALSE(button("Reload")->isEnabled()) << "one answer at a time";
  ASSERT_TRUE(runUntil([&] { return button("Reload")->isEnabled(); }));
  expectPageCommands({{"waitForPage", Value()}}, "Wait");
  host.sendEvent("browserStateChanged", Value("running"));
  ASSERT_TRUE(runUntil([&] { return !notice->isVisible(); })) << "waiting hides it";

  host.sendEvent("browserStateChanged", Value("unresponsive"));
  ASSERT_TRUE(runUntil(noticeShown)) << "and it comes again when the page still does not answer";
  host.clearCalls();
  QTest::mouseClick(button("Reload"), Qt::LeftButton);
  ASSERT_TRUE(runUntil([&] { return button("Wait")->isEnabled(); }));
  click(Qt::Key_F5, Qt::NoModifier);
  expectPageCommands({{"reload", Value()}, {"reload", Value()}}, "Reload, then F5");
  host.sendEvent("browserStateChanged", Value("recovering"));
  ASSERT_TRUE(runUntil([&] { return !notice->isVisible(); })) << "the page comes back meanwhile";

  host.sendEvent("browserStateChanged", Value("failed"));
  ASSERT_TRUE(runUntil([&] { return button("Try again") != nullptr; }));
  EXPECT_EQ(button("Wait"), nullptr) << "a failed browser offers only to start it again";
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

}  // namespace
}  // namespace surface_testing
