// Qt's own events on a real surface reach the host as the protocol's messages, and nothing is
// forwarded before the surface has been built on an initialized controller.

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

#include "surface_fixture.h"
#include "webview/src/surface/qt_pointer_events.h"

namespace surface_testing {
namespace {

using messaging::Map;
using messaging::MethodCall;
using messaging::Value;
using testing_support::drainEvents;
using testing_support::runUntil;

class SurfaceInput : public SurfaceFixture {
 protected:
  void SetUp() override {
    // The order matters: a surface forwards input only once it is built on an initialized
    // controller. The calls made during this start are cleared last, so each test counts its
    // commands from zero.
    initializeController();
    showSurface({200, 100});
    build();
    drainEvents();
    host.clearCalls();
  }
  void TearDown() override {
    // The window owns `page`, which uses the fixture's controller, so it is destroyed before the
    // base class drains the events.
    window.reset();
    SurfaceFixture::TearDown();
  }

  // Waits until the host has `count` commands.
  std::vector<MethodCall> awaitCommands(std::size_t count) {
    EXPECT_TRUE(runUntil([&] { return host.commands().size() >= count; }))
        << "got " << host.commands().size() << " of " << count;
    // The wait ends as soon as `count` is reached; draining lets surplus commands come in too, so
    // a caller's check of the exact size can catch them.
    drainEvents();
    return host.commands();
  }

  // Wants exactly these commands in this order. The size is asserted first, so the loop cannot
  // index past the received ones, and sameValue makes an integer 10 differ from a double 10.0.
  void expectCommands(const std::vector<MethodCall>& expected) {
    const auto received = awaitCommands(expected.size());
    ASSERT_EQ(received.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(received[i].method, expected[i].method) << "command " << i;
      EXPECT_TRUE(sameValue(received[i].arguments, expected[i].arguments))
          << "command " << i << ": " << received[i].arguments << " instead of "
          << expected[i].arguments;
    }
  }

  // A window with a text field above a second surface on the same controller, shown and built.
  void showFieldAndPage() {
    // The raw pointers `field` and `page` belong to this window as its children and dangle once it
    // is reset.
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    field = new QLineEdit(window.get());
    layout->addWidget(field);
    page = new webview::Webview(controller, window.get());
    layout->addWidget(page);
    window->resize(200, 200);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    page->build();
  }
  std::unique_ptr<QWidget> window;
  QLineEdit* field = nullptr;
  webview::Webview* page = nullptr;

  static MethodCall cursorPos(double x, double y) { return {"setCursorPos", listOf({x, y})}; }
  static MethodCall button(std::int64_t button, bool isDown) {
    return {"setPointerButton", Value(Map{{"button", button}, {"isDown", isDown}})};
  }
  static MethodCall touchUpdate(std::int64_t id, std::int64_t kind, double x, double y, double size,
                                double pressure) {
    return {"setPointerUpdate", listOf({id, kind, x, y, size, pressure})};
  }
  static MethodCall scroll(double dx, double dy) { return {"setScrollDelta", listOf({dx, dy})}; }

  void sendWheel(QPoint angle, QPoint pixels, Qt::ScrollPhase phase) {
    // QWheelEvent takes the pixel delta before the angle delta, the reverse of this helper's
    // parameters.
    QWheelEvent wheel(QPointF(50, 40), surface->mapToGlobal(QPointF(50, 40)), pixels, angle,
                      Qt::NoButton, Qt::NoModifier, phase, false);
    QApplication::sendEvent(surface.get(), &wheel);
  }

  static void sendKey(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                      const QString& text = {}) {
    QKeyEvent event(type, key, modifiers, text);
    // Goes straight to the target, so the key arrives whether or not that widget has the focus.
    QApplication::sendEvent(target, &event);
  }
  static void clickKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers,
                       const QString& text = {}) {
    sendKey(target, QEvent::KeyPress, key, modifiers, text);
    sendKey(target, QEvent::KeyRelease, key, modifiers, text);
  }

  std::unique_ptr<QPointingDevice> touchScreen{
      QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen)};
};

TEST_F(SurfaceInput, MouseHoverAndClicksBecomeCursorPositionsAndButtons) {
  // Puts the cursor at (10, 20) first. The clicks are at the same point, so a single position is
  // expected, followed by a down and an up for each of the four buttons: left is 1, right 2,
  // middle 3 and back 0.
  hoverAt(surface.get(), QPoint(10, 20));
  QTest::mouseClick(surface.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
  QTest::mouseClick(surface.get(), Qt::RightButton, Qt::NoModifier, QPoint(10, 20));
  QTest::mouseClick(surface.get(), Qt::MiddleButton, Qt::NoModifier, QPoint(10, 20));
  QTest::mouseClick(surface.get(), Qt::BackButton, Qt::NoModifier, QPoint(10, 20));
  expectCommands({cursorPos(10, 20), button(1, true), button(1, false), button(2, true),
                  button(2, false), button(3, true), button(3, false), button(0, true),
                  button(0, false)});
}

TEST_F(SurfaceInput, ADragSendsPositionsAndReleasesTheButtonOfThePress) {
  // Sent directly, so Qt's own test helpers do not remember buttons held.
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, surface->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(surface.get(), &event);
  };
  // The press itself gives a button command without a position; the move to (30, 7) gives the
  // first position.
  send(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, {30, 7}, Qt::NoButton, Qt::LeftButton);
  // A second button during the contact changes nothing but the position.
  send(QEvent::MouseButtonPress, {31, 8}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
  // Left goes up while right is still held, so the contact goes on and just the position (31, 8)
  // is sent again.
  send(QEvent::MouseButtonRelease, {31, 8}, Qt::LeftButton, Qt::RightButton);
  // No button is held any more, which ends the contact. The host is told that button 1 went up,
  // the one that began it, although right was the last released.
  send(QEvent::MouseButtonRelease, {31, 8}, Qt::RightButton, Qt::NoButton);
  expectCommands(
      {button(1, true), cursorPos(30, 7), cursorPos(31, 8), cursorPos(31, 8), button(1, false)});
}

TEST_F(SurfaceInput, AStylusTakesTheMousePath) {
  QPointingDevice pen(
      "pen", 901, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
      QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2);
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    // The pressure of 0.5 shows up nowhere in the expected commands, which are the same as a mouse
    // would give.
    QTabletEvent event(type, &pen, at, surface->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                       button, held);
    QApplication::sendEvent(surface.get(), &event);
    EXPECT_TRUE(event.isAccepted()) << "accepted, so Qt makes no mouse events of it";
  };
  send(QEvent::TabletMove, {3, 4}, Qt::NoButton, Qt::NoButton);
  send(QEvent::TabletPress, {3, 4}, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::TabletMove, {8, 9}, Qt::NoButton, Qt::LeftButton);
  send(QEvent::TabletRelease, {8, 9}, Qt::LeftButton, Qt::NoButton);
  expectCommands({cursorPos(3, 4), button(1, true), cursorPos(8, 9), button(1, false)});
}

TEST_F(SurfaceInput, TouchTapDragAndCancelBecomePointerUpdates) {
  // The temporary sends its event when it is destroyed at the end of the statement, so each of
  // these lines is a touch event of its own.
  QTest::touchEvent(surface.get(), touchScreen.get()).press(4, QPoint(10, 20));
  QTest::touchEvent(surface.get(), touchScreen.get()).move(4, QPoint(12, 24));
  QTest::touchEvent(surface.get(), touchScreen.get()).release(4, QPoint(12, 24));
  QTest::touchEvent(surface.get(), touchScreen.get()).press(5, QPoint(40, 41));
  // A cancel carries no points, so the last update has to take its position from the press of
  // contact 5: x is 40 again.
  QTouchEvent cancel(QEvent::TouchCancel, touchScreen.get());
  QApplication::sendEvent(surface.get(), &cancel);
  // A hover after touch is the touch's own echo: silent.
  hoverAt(surface.get(), QPoint(60, 60));
  drainEvents();

  const auto updates = awaitCommands(5);
  ASSERT_EQ(updates.size(), 5u);
  // In the order sent above: press 1, move 5, release 4, press 1, cancel 6.
  const std::int64_t kinds[] = {1, 5, 4, 1, 6};
  const double xs[] = {10, 12, 12, 40, 40};
  for (std::size_t i = 0; i < updates.size(); ++i) {
    ASSERT_EQ(updates[i].method, "setPointerUpdate") << i;
    const auto& args = updates[i].arguments.asList();
    ASSERT_EQ(args.size(), 6u);
    EXPECT_TRUE(args[0].isInt() && args[1].isInt()) << "identifier and kind are integers";
    EXPECT_EQ(args[1].asInt(), kinds[i]) << i;
    EXPECT_EQ(args[2], Value(xs[i])) << i;
    // Position, size and pressure have to be doubles even when whole, so an x of 10 travels as
    // 10.0.
    for (std::size_t j = 2; j < 6; ++j) EXPECT_TRUE(args[j].isDouble()) << i << "," << j;
  }
  // Compares the identifiers with each other and not with the 4 given to Qt, so the surface may
  // number contacts its own way.
  EXPECT_EQ(updates[0].arguments.asList()[0], updates[2].arguments.asList()[0])
      << "one contact keeps its identifier";
  EXPECT_TRUE(commandsNamed("setPointerButton").empty());
}

TEST_F(SurfaceInput, WheelNotchesAreNegatedAndTrackpadPansPassAsTheyAre) {
  // An angle of 120 is one wheel notch. The horizontal 0 is expected back as -0.0, and sameValue
  // would refuse a plain 0.0.
  sendWheel({0, 120}, {}, Qt::NoScrollPhase);
  sendWheel({0, 0}, {}, Qt::ScrollBegin);
  // Has both deltas, and the pixels (3, -7) are the ones expected; the angle of 30 is ignored.
  // Begin and end of the gesture give no command.
  sendWheel({0, 30}, {3, -7}, Qt::ScrollUpdate);
  sendWheel({0, 0}, {}, Qt::ScrollEnd);
  // Notch away from the user: the host gets a positive y, as a wheel away from the user.
  expectCommands({scroll(-0.0, webview::kWheelPixelsPerNotch), scroll(3.0, -7.0)});
}

TEST_F(SurfaceInput, NothingIsForwardedBeforeTheFirstBuildAfterInitialization) {
  surface->hide();  // mouse moves go to the window under the pointer: this one only
  webview::Webview unbuilt(controller);
  unbuilt.resize(100, 100);
  unbuilt.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&unbuilt));
  drainEvents();
  host.clearCalls();
  // The controller is initialized, but this surface has not been built since: no handlers.
  hoverAt(&unbuilt, QPoint(10, 10));
  QTest::mouseClick(&unbuilt, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::touchEvent(&unbuilt, touchScreen.get()).press(1, QPoint(5, 5));
  QTest::touchEvent(&unbuilt, touchScreen.get()).release(1, QPoint(5, 5));
  QWheelEvent wheel(QPointF(5, 5), unbuilt.mapToGlobal(QPointF(5, 5)), {}, {0, 120}, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&unbuilt, &wheel);
  unbuilt.setFocus();
  clickKey(&unbuilt, Qt::Key_A, Qt::NoModifier, "a");
  drainEvents();
  // Reports each stray command by name and arguments, which tells more than a failed check for an
  // empty list.
  for (const auto& command : host.commands()) ADD_FAILURE() << command.method << command.arguments;
  EXPECT_FALSE(unbuilt.testAttribute(Qt::WA_SetCursor));

  // The same widget starts to forward once built, so the silence before came from the missing
  // build. Exactly one command is expected, which means the build itself may not send any.
  unbuilt.build();
  hoverAt(&unbuilt, QPoint(11, 12));
  expectCommands({cursorPos(11, 12)});
}

TEST_F(SurfaceInput, KeysAndInputMethodTextGoToThePage) {
  surface->setFocus();
  // Shift is sent as modifiers 8. "key" and "text" carry the shifted letter, while "code" names
  // the key itself, and 65 is the character code of A.
  clickKey(surface.get(), Qt::Key_A, Qt::ShiftModifier, "A");
  const auto keys = awaitCommands(2);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].method, "keyEvent");
  EXPECT_TRUE(sameValue(keys[0].arguments, Value(Map{{"type", "keyDown"},
                                                     {"key", "A"},
                                                     {"code", "KeyA"},
                                                     {"text", "A"},
                                                     {"modifiers", 8},
                                                     {"autoRepeat", false},
                                                     {"keyCode", 65}})))
      << keys[0].arguments;
  EXPECT_EQ(keys[1].arguments.asMap().find("type")->asString(), "keyUp");
  host.clearCalls();

  // A held key: repeated downs, and the releases X11 puts between them are dropped.
  QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, "b", true);
  QApplication::sendEvent(surface.get(), &repeatUp);
  QKeyEvent repeatDown(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b", true);
  QApplication::sendEvent(surface.get(), &repeatDown);
  // The release was sent before the press, so had it been forwarded it would be first in the list
  // and the count would be 2.
  const auto repeated = awaitCommands(1);
  ASSERT_EQ(repeated.size(), 1u);
  EXPECT_EQ(repeated[0].arguments.asMap().find("type")->asString(), "keyDown");
  EXPECT_EQ(*repeated[0].arguments.asMap().find("autoRepeat"), Value(true));
  host.clearCalls();

  // The attribute puts the cursor at 1, and its length of 1 just makes the cursor visible, so the
  // selection runs from 1 to 1 and not to 2.
  QInputMethodEvent compose("ni", {{QInputMethodEvent::Cursor, 1, 1, {}}});
  QApplication::sendEvent(surface.get(), &compose);
  // This event has an empty preedit text as well, yet it must give the commit alone, without an
  // empty composition beside it.
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("\xe4\xbd\xa0"));
  QApplication::sendEvent(surface.get(), &commit);
  // Without a cursor attribute the selection is expected at the end of the text, which for "x" is
  // 1.
  QInputMethodEvent composeAgain("x", {});
  QApplication::sendEvent(surface.get(), &composeAgain);
  // Neither preedit nor commit text: the composition was abandoned. The host must get an empty
  // composition, or "x" would stay in the page.
  QInputMethodEvent dropped("", {});
  QApplication::sendEvent(surface.get(), &dropped);
  expectCommands({
      {"imeSetComposition", Value(Map{{"text", "ni"}, {"selectionStart", 1}, {"selectionEnd", 1}})},
      {"imeCommitText", Value(Map{{"text", "\xe4\xbd\xa0"}})},
      {"imeSetComposition", Value(Map{{"text", "x"}, {"selectionStart", 1}, {"selectionEnd", 1}})},
      {"imeSetComposition", Value(Map{{"text", ""}, {"selectionStart", 0}, {"selectionEnd", 0}})},
  });
  // Qt asks the focused widget this before it lets an input method compose for it.
  EXPECT_TRUE(surface->inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST_F(SurfaceInput, TabAndShiftTabStayWithThePageWhileTheSurfaceHasFocus) {
  // An ASSERT inside the helper leaves only the helper; this wrapper stops the test too, before it
  // uses a page that was not built.
  ASSERT_NO_FATAL_FAILURE(showFieldAndPage());
  // A widget has the focus only while its window is the active one, so hasFocus() below depends on
  // this.
  QApplication::setActiveWindow(window.get());
  page->setFocus();
  drainEvents();
  host.clearCalls();

  clickKey(page, Qt::Key_Tab, Qt::NoModifier, "\t");
  // Qt reports Shift+Tab as a key of its own, Key_Backtab; the host is to see "Tab" with the shift
  // modifier instead.
  clickKey(page, Qt::Key_Backtab, Qt::ShiftModifier, "\t");
  const auto keys = awaitCommands(4);
  ASSERT_EQ(keys.size(), 4u);
  for (const auto& key : keys) {
    EXPECT_EQ(key.arguments.asMap().find("key")->asString(), "Tab");
  }
  // The four commands are Tab down, Tab up, Backtab down, Backtab up, so index 2 is the first with
  // shift.
  EXPECT_EQ(keys[2].arguments.asMap().find("modifiers")->asInt(), 8);
  // QWidget would by default use both keys to move the focus, and the text field is there to
  // receive it.
  EXPECT_TRUE(page->hasFocus());
  EXPECT_FALSE(field->hasFocus());
}

TEST_F(SurfaceInput, TheSurfaceTakesFocusWhenClickedAndWhenItsWindowBecomesActive) {
  ASSERT_NO_FATAL_FAILURE(showFieldAndPage());
  // Deactivates first, so that the activation below is a real change. The field is made the
  // window's focus widget in between; Qt alone would give the focus back to it.
  QApplication::setActiveWindow(nullptr);
  drainEvents();
  field->setFocus();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(runUntil([&] { return page->hasFocus(); })) << "activation gives the page focus";

  field->setFocus();
  // Makes sure the page has lost the focus again, otherwise the check after the click would pass
  // without the click doing anything.
  ASSERT_TRUE(field->hasFocus());
  QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_TRUE(page->hasFocus());
}

}  // namespace
}  // namespace surface_testing
