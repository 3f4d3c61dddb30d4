#pragma once

// A surface bound to the real controller, talking to a scripted host through an in-process
// messenger whose both sides run on the UI thread, on the offscreen platform. The host's
// texture is registered in the texture registry, so tests can publish frames.

#include <gtest/gtest.h>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "async/event_loop.h"
#include "event_loop_helpers.h"
#include "fake_webview_host.h"
#include "messaging/messenger.h"
#include "same_value.h"
#include "webview/src/surface/webview.h"
#include "webview/src/webview_controller.h"

namespace surface_testing {

class SurfaceFixture : public ::testing::Test {
 protected:
  SurfaceFixture() { messaging::setUiMessenger(&messenger.ui()); }
  ~SurfaceFixture() override { messaging::setUiMessenger(nullptr); }

  // Lets the replies and reports of this test settle inside it, not in the next one.
  void TearDown() override;
  // Runs initialize and waits until the controller says initialized.
  void initializeController();
  // Resizes, shows and waits until the window is exposed and the event queue is empty.
  void showSurface(QSize size);
  // The surface's build step, as the page runs it.
  void build() { surface->build(); }

  std::vector<messaging::MethodCall> commandsNamed(const std::string& method) const {
    return host.commandsNamed(method);
  }

  testing_support::UnhandledErrors unhandled;
  messaging::InProcessMessenger messenger{async::uiTaskRunner(), async::uiTaskRunner()};
  testing_support::FakeWebviewHost host{messenger.host(),
                                        testing_support::FakeWebviewHost::registeredTexture};
  webview::WebviewController controller;
  std::unique_ptr<webview::Webview> surface = std::make_unique<webview::Webview>(controller);
};

// A mouse move with no button held, straight to the widget: Qt drops window-system moves to
// the position the pointer already has, which another test may have left it at.
void hoverAt(QWidget* widget, QPoint position);

// The list value of a command.
messaging::Value listOf(std::initializer_list<messaging::Value> values);

}  // namespace surface_testing
