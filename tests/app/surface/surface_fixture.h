#pragma once

// A surface bound to the real controller, talking to a scripted host, on the offscreen
// platform.

#include <gtest/gtest.h>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

#include "event_loop_helpers.h"
#include "surface_host.h"
#include "webview/src/surface/webview.h"
#include "webview/src/webview_controller.h"

namespace surface_testing {

class SurfaceFixture : public ::testing::Test {
 protected:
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
  SurfaceHost host;
  webview::WebviewController controller;
  std::unique_ptr<webview::Webview> surface = std::make_unique<webview::Webview>(controller);
};

// The list value of a command.
messaging::Value listOf(std::initializer_list<messaging::Value> values);

}  // namespace surface_testing
