// attach: a controller takes on a view the host made for a window a page opened, without
// "initialize", on that view's own channels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller_fixture.h"
#include "stream_recorder.h"

namespace webview_testing {
namespace {

class AttachTest : public ControllerFixture {
 protected:
  // A member of the derived fixture is built after the base's messenger and destroyed before it.
  // Id 12 keeps its channels apart from those of the main view, which has id 7.
  testing_support::FakeWebviewHost window{messenger.host(), 12,
                                          testing_support::FakeWebviewHost::openedWindow};
};

TEST_F(AttachTest, UsesTheWindowsChannelsAndSendsNoInitialize) {
  // Samples the state at each notification. Comparing with {true} later asks for exactly one
  // notification, sent when the controller already counts as initialized.
  std::vector<bool> initializedWhenNotified;
  controller.addListener(
      [&] { initializedWhenNotified.push_back(controller.value()->initialized()); });

  auto attaching = controller.attach(12);
  // No event loop has run since the call, so attaching cannot depend on an answer from the host.
  // The subscription does need the loop, hence the wait below.
  EXPECT_TRUE(attaching.isCompleted());
  EXPECT_TRUE(controller.ready().isCompleted());
  EXPECT_EQ(initializedWhenNotified, std::vector<bool>{true});
  EXPECT_EQ(controller.textureId(), 12);
  ASSERT_TRUE(testing_support::runUntil([&] { return window.isListenedTo(); }));

  // Commands, the surface's input and the host's calls go over "<base>/12" alone.
  EXPECT_EQ(settle(controller.loadUrl("https://hr.example/form")).error, nullptr);
  EXPECT_EQ(settle(access.setPointerButtonState(webview::PointerButton::primary, true)).error,
            nullptr);
  webview::KeyEventArgs key;
  key.key = key.text = "a";
  key.code = "KeyA";
  EXPECT_EQ(settle(access.sendKeyEvent(key)).error, nullptr);
  EXPECT_EQ(window.received(),
            (std::vector<std::string>{"listen", "loadUrl", "setPointerButton", "keyEvent"}));
  EXPECT_EQ(window.commands()[0].arguments, Value("https://hr.example/form"));
  // The reverse direction: the controller must have put its own handler on the window's instance
  // channel to answer this.
  EXPECT_EQ(window.callUi("permissionRequested", Value(Map{})).kind, MethodResult::Kind::Success);
  EXPECT_TRUE(host.received().empty()) << "nothing reaches the main view or the control channel";

  // Its events reach the streams.
  StreamRecorder recorder(controller, access);
  window.sendEvent("titleChanged", "Add employee");
  window.sendEvent("urlChanged", "https://hr.example/form#saved");
  window.sendEvent("browserStateChanged", "failed");
  ASSERT_TRUE(testing_support::runUntil([&] { return recorder.events().size() == 3; }));
  EXPECT_EQ(recorder.events(),
            (std::vector<std::string>{"title Add employee", "url https://hr.example/form#saved",
                                      "browserState failed"}));
  EXPECT_EQ(unhandled.count(), 0u) << ::testing::PrintToString(unhandled.messages());
}

TEST_F(AttachTest, AControllerWithAViewCannotTakeAnother) {
  initializeController();
  Outcome afterInitialize = settle(controller.attach(12));
  EXPECT_NE(afterInitialize.error, nullptr);
  EXPECT_EQ(controller.textureId(), 7);

  // A second controller is needed because the fixture's own already has view 7.
  webview::WebviewController attached;
  EXPECT_EQ(settle(attached.attach(12)).error, nullptr);
  // A refused attach must leave the first one as it was: the id stays 12 and no further "listen"
  // is sent.
  EXPECT_NE(settle(attached.attach(13)).error, nullptr);
  EXPECT_EQ(attached.textureId(), 12);
  // Lets a stray second "listen" reach the host before the calls are compared.
  drainEvents();
  EXPECT_EQ(window.received(), std::vector<std::string>{"listen"}) << "one subscription";
}

TEST_F(AttachTest, ADroppedControllerEndsItsSubscription) {
  {
    // The inner scope destroys the controller while the window host lives on to see the "cancel".
    webview::WebviewController attached;
    (void)attached.attach(12);
    ASSERT_TRUE(testing_support::runUntil([&] { return window.isListenedTo(); }));
  }
  // The cancel message reaches the host through the event loop, not within the destructor, so the
  // test has to wait for it.
  EXPECT_TRUE(testing_support::runUntil([&] { return !window.isListenedTo(); }));
  EXPECT_EQ(window.received(), (std::vector<std::string>{"listen", "cancel"}));
}

}  // namespace
}  // namespace webview_testing
