// The commands: the exact message each one sends, in call order, within the call; and how they
// fail before initialization and when the host fails them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_task_runner.h"
#include "controller_fixture.h"
#include "messaging/errors.h"
#include "messaging/event_channel.h"
#include "protocol/webview_protocol.h"

namespace webview_testing {
namespace {

using webview::DragEventType;
using webview::EditCommand;
using webview::PointerButton;
using webview::WebviewController;
using webview::WebviewControllerTestAccess;
using webview::WebviewPointerEventKind;

// One row of the table: how to issue a command and the message the host must then receive. The
// same rows serve the success test and the tests that expect failure.
struct Command {
  // Labels the row in failure messages. It differs from `method` because several rows exercise one
  // method, such as "paste" and "paste empty".
  const char* name;
  // Gets both objects: the public commands go through the controller, the surface's input through
  // the test access.
  std::function<async::Future<void>(WebviewController&, WebviewControllerTestAccess&)> issue;
  const char* method;
  // The whole argument as sent; a null Value stands for a command without one.
  Value argument;
};

// Built once and kept, so index i means the same row each time a test walks the table. The row
// order is also the order of sending that the host's record is compared with.
const std::vector<Command>& allCommands() {
  static const std::vector<Command> commands = {
      {"loadUrl", [](auto& c, auto&) { return c.loadUrl("https://hrms.example/tavrin/login.php"); },
       "loadUrl", Value("https://hrms.example/tavrin/login.php")},
      {"reload", [](auto& c, auto&) { return c.reload(); }, "reload", Value()},
      {"goBack", [](auto& c, auto&) { return c.goBack(); }, "goBack", Value()},
      {"setSize whole", [](auto&, auto& a) { return a.setSize(800, 600, 1); }, "setSize",
       Value(List{800.0, 600.0, 1.0})},
      {"setSize fractional", [](auto&, auto& a) { return a.setSize(1280.5, 719.25, 1.5); },
       "setSize", Value(List{1280.5, 719.25, 1.5})},
      {"setCursorPos", [](auto&, auto& a) { return a.setCursorPos(10, 20.5); }, "setCursorPos",
       Value(List{10.0, 20.5})},
      {"setPointerUpdate down",
       [](auto&, auto& a) {
         // The message puts the kind second: down with 3 becomes {3, 1, ...}. Those two go as ints
         // and the remaining four as doubles, even when they are whole numbers like 1 and 2.
         return a.setPointerUpdate(WebviewPointerEventKind::down, 3, 1, 2, 0.5, 1);
       },
       "setPointerUpdate", Value(List{3, 1, 1.0, 2.0, 0.5, 1.0})},
      {"setPointerUpdate up",
       [](auto&, auto& a) {
         // The first number does not fit in 32 bits and must arrive unchanged. The kind up goes as
         // 4.
         return a.setPointerUpdate(WebviewPointerEventKind::up, 9000000000, -4.5, 7, 0, 0);
       },
       "setPointerUpdate", Value(List{9000000000LL, 4, -4.5, 7.0, 0.0, 0.0})},
      {"setPointerUpdate update",
       [](auto&, auto& a) {
         // The kind update goes as 5, and 0 is an ordinary first number that must not be dropped.
         return a.setPointerUpdate(WebviewPointerEventKind::update, 0, 3.25, 4, 12, 0.75);
       },
       "setPointerUpdate", Value(List{0, 5, 3.25, 4.0, 12.0, 0.75})},
      {"setPointerButton secondary down",
       [](auto&, auto& a) { return a.setPointerButtonState(PointerButton::secondary, true); },
       "setPointerButton", Value(Map{{"button", 2}, {"isDown", true}})},
      {"setPointerButton none up",
       [](auto&, auto& a) { return a.setPointerButtonState(PointerButton::none, false); },
       "setPointerButton", Value(Map{{"button", 0}, {"isDown", false}})},
      {"setPointerButton primary",
       [](auto&, auto& a) { return a.setPointerButtonState(PointerButton::primary, true); },
       "setPointerButton", Value(Map{{"button", 1}, {"isDown", true}})},
      {"setPointerButton tertiary",
       [](auto&, auto& a) { return a.setPointerButtonState(PointerButton::tertiary, false); },
       "setPointerButton", Value(Map{{"button", 3}, {"isDown", false}})},
      {"setScrollDelta", [](auto&, auto& a) { return a.setScrollDelta(0, -120); }, "setScrollDelta",
       Value(List{0.0, -120.0})},
      {"keyEvent down",
       [](auto&, auto& a) {
         // The fields are filled by position: down, key, code, text, modifiers, auto-repeat, key
         // code. The leading true becomes "keyDown" rather than a flag in the message.
         return a.sendKeyEvent({true, "A", "KeyA", "A", 8, false, 65});
       },
       "keyEvent",
       Value(Map{{"type", "keyDown"},
                 {"key", "A"},
                 {"code", "KeyA"},
                 {"text", "A"},
                 {"modifiers", 8},
                 {"autoRepeat", false},
                 {"keyCode", 65}})},
      {"keyEvent up repeat",
       [](auto&, auto& a) {
         // With false in front the type is "keyUp"; the empty text is still sent and not left out.
         return a.sendKeyEvent({false, "Enter", "Enter", "", 0, true, 13});
       },
       "keyEvent",
       Value(Map{{"type", "keyUp"},
                 {"key", "Enter"},
                 {"code", "Enter"},
                 {"text", ""},
                 {"modifiers", 0},
                 {"autoRepeat", true},
                 {"keyCode", 13}})},
      {"imeSetComposition", [](auto&, auto& a) { return a.imeSetComposition("にほ", 1, 2); },
       "imeSetComposition",
       Value(Map{{"text", "にほ"}, {"selectionStart", 1}, {"selectionEnd", 2}})},
      {"imeCommitText", [](auto&, auto& a) { return a.imeCommitText("日本"); }, "imeCommitText",
       Value(Map{{"text", "日本"}})},
      {"print", [](auto& c, auto&) { return c.print(); }, "print", Value()},
      {"paste", [](auto& c, auto&) { return c.paste("line 1\nline 2"); }, "paste",
       Value(Map{{"text", "line 1\nline 2"}})},
      {"paste empty", [](auto& c, auto&) { return c.paste(""); }, "paste",
       Value(Map{{"text", ""}})},
      {"editCommand cut", [](auto& c, auto&) { return c.editCommand(EditCommand::cut); },
       "editCommand", Value("cut")},
      {"editCommand copy", [](auto& c, auto&) { return c.editCommand(EditCommand::copy); },
       "editCommand", Value("copy")},
      {"editCommand selectAll",
       [](auto& c, auto&) { return c.editCommand(EditCommand::selectAll); }, "editCommand",
       Value("selectAll")},
      {"setZoom", [](auto& c, auto&) { return c.setZoom(1.25); }, "setZoom", Value(1.25)},
      // The host clamps; the factor goes as asked, and a whole one as a double.
      {"setZoom beyond", [](auto& c, auto&) { return c.setZoom(9); }, "setZoom", Value(9.0)},
      {"restart", [](auto& c, auto&) { return c.restart(); }, "restart", Value()},
      {"waitForPage", [](auto& c, auto&) { return c.waitForPage(); }, "waitForPage", Value()},
      {"dragEvent enter",
       [](auto&, auto& a) {
         // The file paths go as a list in the order given, the one with a space unescaped, and the
         // whole coordinate 10 goes as 10.0.
         return a.dragEvent(DragEventType::enter, 10, 20.5, {"/home/a/cv.pdf", "/tmp/b c.png"}, 2);
       },
       "dragEvent",
       Value(Map{{"type", "enter"},
                 {"x", 10.0},
                 {"y", 20.5},
                 {"files", List{"/home/a/cv.pdf", "/tmp/b c.png"}},
                 {"modifiers", 2}})},
      {"dragEvent over",
       [](auto&, auto& a) { return a.dragEvent(DragEventType::over, 0, 0, {"/x"}, 0); },
       "dragEvent",
       Value(
           Map{{"type", "over"}, {"x", 0.0}, {"y", 0.0}, {"files", List{"/x"}}, {"modifiers", 0}})},
      {"dragEvent drop",
       [](auto&, auto& a) { return a.dragEvent(DragEventType::drop, 3.5, 4, {"/x"}, 8); },
       "dragEvent",
       Value(
           Map{{"type", "drop"}, {"x", 3.5}, {"y", 4.0}, {"files", List{"/x"}}, {"modifiers", 8}})},
      {"dragEvent leave",
       [](auto&, auto& a) { return a.dragEvent(DragEventType::leave, -1, 2, {}, 0); }, "dragEvent",
       Value(Map{{"type", "leave"}, {"x", -1.0}, {"y", 2.0}, {"files", List{}}, {"modifiers", 0}})},
  };
  return commands;
}

TEST_F(ControllerFixture, EveryCommandSendsItsExactArgumentInCallOrder) {
  initializeController();
  std::vector<async::Future<void>> futures;
  // All commands are issued before any is awaited, so the order the host sees is that of the calls
  // and not of the answers.
  for (const Command& command : allCommands()) futures.push_back(command.issue(controller, access));
  for (auto& future : futures) EXPECT_EQ(settle(future).error, nullptr);

  // A snapshot copied out of the host; the reference keeps the temporary alive to the end of the
  // test.
  const auto& calls = host.commands();
  ASSERT_EQ(calls.size(), allCommands().size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(allCommands()[i].name);
    EXPECT_EQ(calls[i].method, allCommands()[i].method);
    // Value equality tells ints from doubles and compares map entries in order.
    EXPECT_EQ(calls[i].arguments, allCommands()[i].argument);
  }
  // The one control call is "initialize" itself, so no command went over the control channel.
  EXPECT_EQ(host.controlCalls().size(), 1u);
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

// Checks that each command fails through its future for want of a channel. That nothing was sent
// is left to the callers, which look at the host's record afterwards. A fatal assertion here ends
// only this helper, not the calling test.
void expectAllCommandsFailUnsent(WebviewController& controller,
                                 WebviewControllerTestAccess& access) {
  for (const Command& command : allCommands()) {
    SCOPED_TRACE(command.name);
    async::Future<void> future;
    ASSERT_NO_THROW(future = command.issue(controller, access)) << "fails through its future";
    Outcome outcome = settle(future);
    // Separates a future that never completes from one that completes without the expected error.
    ASSERT_TRUE(outcome.settled);
    const auto* error = testing_support::errorAs<messaging::NotInitializedError>(outcome.error);
    ASSERT_NE(error, nullptr) << errorKind(outcome.error);
    EXPECT_EQ(error->field(), "_methodChannel");
  }
}

TEST_F(ControllerFixture, CommandsBeforeInitializeFailAndSendNothing) {
  expectAllCommandsFailUnsent(controller, access);
  // A message sent by mistake could still be queued; running the loop first lets it reach the
  // host, so that the empty lists mean something.
  drainEvents();
  EXPECT_TRUE(host.controlCalls().empty());
  EXPECT_TRUE(host.commands().empty());
}

TEST_F(ControllerFixture, CommandsWhileInitializingFailAndSendNothing) {
  host.hold("initialize");
  auto initializing = controller.initialize();
  // Waits until the host has received the call, which hold() leaves unanswered, so the commands
  // below run in the middle of initialization.
  ASSERT_TRUE(testing_support::runUntil([&] { return host.controlCalls().size() == 1; }));
  expectAllCommandsFailUnsent(controller, access);

  ASSERT_TRUE(host.release("initialize"));
  EXPECT_EQ(settle(initializing).error, nullptr);
  // Now that the channel exists, commands that had been kept for later would go out here. The
  // empty list shows that the early ones are dropped, and the count of 1 after reload() confirms
  // it.
  drainEvents();
  EXPECT_TRUE(host.commands().empty());
  EXPECT_EQ(settle(controller.reload()).error, nullptr);
  EXPECT_EQ(host.commands().size(), 1u);
}

TEST_F(ControllerFixture, CommandsFailWithTheHostsAnswer) {
  initializeController();
  host.answerCommandsWith(MethodResult::error("E_NAV", std::string("no history")));
  Outcome refused = settle(controller.goBack());
  const auto* error = testing_support::errorAs<messaging::PlatformException>(refused.error);
  ASSERT_NE(error, nullptr) << errorKind(refused.error);
  EXPECT_EQ(error->code(), "E_NAV");

  // A host that does not know the command leads to another kind of exception than one that refuses
  // it.
  host.answerCommandsWith(MethodResult::notImplemented());
  EXPECT_EQ(errorKind(settle(controller.loadUrl("https://a.example/")).error),
            "MissingHandlerException");

  // The reply value of a command means nothing.
  host.answerCommandsWith(MethodResult::success(Value(Map{{"ignored", 1}})));
  EXPECT_EQ(settle(controller.reload()).error, nullptr);
  EXPECT_EQ(unhandled.count(), 0u);
}

TEST_F(ControllerFixture, FailuresOfCommandsNobodyAwaitsGoToTheUnhandledErrorSink) {
  (void)controller.reload();  // before initialize
  // The dropped future's failure is looked for only after the loop has run.
  drainEvents();
  ASSERT_EQ(unhandled.count(), 1u);
  EXPECT_EQ(errorKind(unhandled.errors()[0]), "NotInitializedError");

  initializeController();
  host.answerCommandsWith(MethodResult::error("E_SIZE"));
  (void)access.setSize(1, 1, 1);
  // This failure starts with the host's answer, so the loop must run until it arrives. The count
  // includes the earlier error, which is why the new one is at index 1.
  ASSERT_TRUE(testing_support::runUntil([&] { return unhandled.count() == 2; }));
  EXPECT_EQ(errorKind(unhandled.errors()[1]), "PlatformException");
}

TEST_F(ControllerFixture, ZoomFactorFollowsTheZoomSentClampedToTheHostsRange) {
  EXPECT_EQ(controller.zoomFactor(), 1.0);
  // The error handler takes this expected failure, so it does not reach the unhandled sink, which
  // must be empty at the end.
  controller.setZoom(2).listen([] {}, [](std::exception_ptr) {});
  EXPECT_EQ(controller.zoomFactor(), 1.0) << "nothing was sent before initialize";

  initializeController();
  // Each pair is the factor asked for and the factor kept, within 0.25 to 5: 0.1 rises to 0.25 and
  // 7 drops to 5, while NaN, which compares false with any bound, has to end at 0.25.
  const std::pair<double, double> cases[] = {{1.5, 1.5},   {0.1, 0.25},          {7, 5},
                                             {0.25, 0.25}, {std::nan(""), 0.25}, {1, 1}};
  for (const auto& [asked, kept] : cases) {
    (void)controller.setZoom(asked);
    // Read straight after the call with no event loop in between, so the factor must change when
    // the command is sent and not when the host answers.
    EXPECT_EQ(controller.zoomFactor(), kept) << asked;
  }
  drainEvents();
  EXPECT_EQ(unhandled.count(), 0u);
}

// A host on a thread of its own sees each command without the UI thread's event loop running:
// the command left within the call, not from a task queued for later.
TEST(ControllerSending, CommandsLeaveWithinTheCallInCallOrder) {
  // The messenger delivers to the host side on this runner and to the UI side on the UI thread's,
  // so the host can receive while the UI thread sleeps.
  auto hostRunner = std::make_shared<base::ThreadTaskRunner>();
  messaging::InProcessMessenger messenger(async::uiTaskRunner(), hostRunner);
  // Written on the host thread and read on this one, hence the mutex. The handler holds the shared
  // pointer by value, so the record lives as long as the handler does.
  struct Received {
    std::mutex mutex;
    std::vector<std::string> methods;
  };
  auto received = std::make_shared<Received>();
  const std::string base = protocol::kBaseChannelName;
  // The channel object is a temporary: the test relies on the handler staying registered under the
  // channel's name, and clears it at the end through another object of the same name.
  messaging::MethodChannel(messenger.host(), base)
      .setMethodCallHandler([](messaging::MethodCall, auto respond) {
        // The 7 decides the names of the two channels set up next, "/7" and "/7/events".
        respond(MethodResult::success(Value(Map{{"textureId", 7}})));
      });
  messaging::MethodChannel(messenger.host(), base + "/7")
      .setMethodCallHandler([received](messaging::MethodCall call, auto respond) {
        std::lock_guard lock(received->mutex);
        received->methods.push_back(call.method);
        respond(MethodResult::success());
      });
  messaging::EventChannel events(messenger.host(), base + "/7/events");
  // Accepts the controller's subscription and sends nothing.
  events.setStreamHandler([](Value, std::shared_ptr<messaging::EventSink>) {});
  // Set before the controller is created and reset only after it is gone, since the messenger is a
  // local of this test.
  messaging::setUiMessenger(&messenger.ui());
  {
    WebviewController controller;
    WebviewControllerTestAccess access(controller);
    // The last time the UI loop runs before the check; initialization needs it for the host's
    // answer.
    ASSERT_EQ(settle(controller.initialize()).error, nullptr);

    // A braced list evaluates its elements from left to right, so these four calls are made in the
    // order written.
    std::vector<async::Future<void>> futures{controller.reload(), access.setCursorPos(1, 2),
                                             controller.goBack(), access.setScrollDelta(0, 1)};
    const std::vector<std::string> expected{"reload", "setCursorPos", "goBack", "setScrollDelta"};
    // Bounds the wait, so that a command stuck in the UI queue makes the test fail instead of
    // hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto arrived = [&] {
      std::lock_guard lock(received->mutex);
      return received->methods.size() == expected.size();
    };
    while (!arrived() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // UI loop deliberately idle
    }
    {
      std::lock_guard lock(received->mutex);
      // Compared even when the wait ran out, so a failure lists the commands that did arrive.
      EXPECT_EQ(received->methods, expected);
    }
    // The answers come back through the UI loop, which settle() may run now that the sending has
    // been checked.
    for (auto& future : futures) EXPECT_EQ(settle(future).error, nullptr);
  }
  // Runs after the inner scope has destroyed the controller. The handlers go first, then the loop
  // is drained of what is still queued, and last the global pointer to the messenger is cleared
  // before the messenger itself is destroyed.
  messaging::MethodChannel(messenger.host(), base).setMethodCallHandler({});
  messaging::MethodChannel(messenger.host(), base + "/7").setMethodCallHandler({});
  events.setStreamHandler({});
  testing_support::drainEvents();
  messaging::setUiMessenger(nullptr);
}

}  // namespace
}  // namespace webview_testing
