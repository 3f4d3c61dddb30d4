#pragma once

// The app's window code for real: the host window with the child windows, the Qt dialog layer
// and the browser UI handler, and the test as the host: the browser UI channel and a scripted
// fake host for each window view, all on one in-process messenger on the UI thread.

#include <gtest/gtest.h>
#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "app/browser_ui/browser_ui_handler.h"
#include "app/browser_ui/qt_dialog_layer.h"
#include "app/child_window.h"
#include "app/host_window.h"
#include "async/event_loop.h"
#include "browser_ui_host.h"
#include "event_loop_helpers.h"
#include "fake_webview_host.h"
#include "messaging/messenger.h"

namespace testing_support {

class NoDesktop : public portal::browser_ui::Desktop {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

class ChildWindowFixture : public ::testing::Test {
 protected:
  ChildWindowFixture() {
    messaging::setUiMessenger(&messenger.ui());
    window.setContent(std::make_unique<QWidget>());
  }

  ~ChildWindowFixture() override {
    handler.reset();
    dialogs.reset();
    windows.reset();
    drainEvents();
    popups.clear();
    messaging::setUiMessenger(nullptr);
  }

  // Shows the main window and puts the window code in place, as the app does.
  void showMainWindow(QRect geometry = {40, 30, 1280, 800}) {
    window.setGeometry(geometry);
    window.show();
    windows.emplace(window);
    dialogs.emplace(window, window.downloadsBar(), desktop,
                    portal::browser_ui::QtDialogLayer::Folders{folder.path(), folder.path()});
    dialogs->setWindowLookup(
        [this](std::int64_t textureId) -> QWidget* { return windows->window(textureId); });
    handler.emplace(browserUi.uiSide(), *dialogs, &*windows);
  }

  // The host announces a window view; returns its window once it shows.
  portal::ChildWindow* openWindow(std::int64_t textureId, messaging::Map size = {}) {
    popups.try_emplace(textureId, std::make_unique<FakeWebviewHost>(messenger.host(), textureId,
                                                                    FakeWebviewHost::openedWindow));
    messaging::Map arguments{{"textureId", textureId},
                             {"openerTextureId", kMainTexture},
                             {"url", "https://hr.example/departments/add?popup=1"}};
    for (const auto& [key, value] : size) arguments.set(key, value);
    const messaging::MethodResult result = browserUi.call(method::kWindowOpened, arguments);
    EXPECT_EQ(result.kind, messaging::MethodResult::Kind::Success) << result.errorCode;
    portal::ChildWindow* child = windows->window(textureId);
    EXPECT_NE(child, nullptr);
    if (child) {
      EXPECT_TRUE(runUntil([&] { return child->isVisible(); }));
    }
    return child;
  }

  void closeWindow(std::int64_t textureId) {
    const messaging::MethodResult result =
        browserUi.call(method::kWindowClosed, messaging::Map{{"textureId", textureId}});
    EXPECT_EQ(result.kind, messaging::MethodResult::Kind::Success) << result.errorCode;
  }

  FakeWebviewHost& popup(std::int64_t textureId) { return *popups.at(textureId); }

  static constexpr std::int64_t kMainTexture = 7;

  UnhandledErrors unhandled;
  messaging::InProcessMessenger messenger{async::uiTaskRunner(), async::uiTaskRunner()};
  BrowserUiHost browserUi{messenger};
  std::map<std::int64_t, std::unique_ptr<FakeWebviewHost>> popups;
  NoDesktop desktop;
  QTemporaryDir folder;
  portal::HostWindow window;
  std::optional<portal::ChildWindows> windows;
  std::optional<portal::browser_ui::QtDialogLayer> dialogs;
  std::optional<portal::browser_ui::BrowserUiHandler> handler;
};

}  // namespace testing_support
