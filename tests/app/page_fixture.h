#pragma once

// A portal page on Qt's offscreen platform, talking to a scripted fake host through an
// in-process messenger whose two sides both run on the UI thread.

#include <gtest/gtest.h>
#include <QWidget>

#include <memory>
#include <string>

#include "app/web_view_page.h"
#include "async/event_loop.h"
#include "event_loop_helpers.h"
#include "fake_webview_host.h"
#include "messaging/messenger.h"
#include "web_view_page_test_access.h"

namespace testing_support {

class PageFixture : public ::testing::Test {
 protected:
  using Access = portal::WebViewPageTestAccess;

  PageFixture() { messaging::setUiMessenger(&messenger.ui()); }

  ~PageFixture() override {
    // Let a held start-up step finish so that no suspended sequence outlives the test.
    host.release("initialize", FakeWebviewHost::refusal());
    host.release("loadUrl", FakeWebviewHost::refusal());
    drainEvents();
    page.reset();
    drainEvents();
    messaging::setUiMessenger(nullptr);
  }

  void openPage(QSize size = {1280, 800}) {
    page = std::make_unique<portal::WebViewPage>();
    page->resize(size);
    page->show();
  }

  // Opens the page and lets the start-up sequence run to its end with a host that agrees.
  void openStartedPage(QSize size = {1280, 800}) {
    openPage(size);
    ASSERT_TRUE(runUntil([&] { return Access::buildCount(*page) == 2; }));
  }

  template <class W = QWidget>
  W* part(const char* name) const {
    auto* widget = page->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  bool spinnerShown() const { return part("spinner")->isVisibleTo(page.get()); }

  // Sends one loading state and waits for the rebuild it causes.
  void sendLoadingStateAndWaitForRebuild(std::int64_t position) {
    const int builds = Access::buildCount(*page);
    host.sendEvent("loadingStateChanged", position);
    ASSERT_TRUE(runUntil([&] { return Access::buildCount(*page) > builds; }));
    drainEvents();
    EXPECT_EQ(Access::buildCount(*page), builds + 1);
  }

  messaging::InProcessMessenger messenger{async::uiTaskRunner(), async::uiTaskRunner()};
  FakeWebviewHost host{messenger.host()};
  UnhandledErrors unhandled;
  std::unique_ptr<portal::WebViewPage> page;
};

}  // namespace testing_support
