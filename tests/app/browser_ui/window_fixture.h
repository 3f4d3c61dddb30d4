#pragma once

// The app's browser UI for real: the host window on the offscreen platform with the Qt dialog
// layer and the channel handler, a recording desktop, and the test as the host.

#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

#include "app/browser_ui/browser_ui_handler.h"
#include "app/browser_ui/qt_dialog_layer.h"
#include "app/host_window.h"
#include "browser_ui_host.h"

namespace testing_support {

class RecordingDesktop : public portal::browser_ui::Desktop {
 public:
  bool openUrl(const QUrl& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<QUrl> opened;
};

class BrowserUiWindowTest : public ::testing::Test {
 protected:
  BrowserUiWindowTest() {
    window.setContent(std::make_unique<QWidget>());
    window.show();
    layer.emplace(window, window.downloadsBar(), desktop,
                  portal::browser_ui::QtDialogLayer::Folders{downloads.path(), printouts.path()});
    handler.emplace(host.uiSide(), *layer);
  }

  ~BrowserUiWindowTest() override {
    handler.reset();
    layer.reset();
    drainEvents();
  }

  // The window's modal dialog once it is shown, as W (nullptr: none, or not a W).
  template <class W>
  W* modalDialog() {
    runUntil([] { return QApplication::activeModalWidget() != nullptr; });
    return qobject_cast<W*>(QApplication::activeModalWidget());
  }

  bool noModalDialog() {
    return runUntil([] { return QApplication::activeModalWidget() == nullptr; });
  }

  BrowserUiHost host;
  RecordingDesktop desktop;
  QTemporaryDir downloads;
  QTemporaryDir printouts;
  portal::HostWindow window;
  std::optional<portal::browser_ui::QtDialogLayer> layer;
  std::optional<portal::browser_ui::BrowserUiHandler> handler;
};

}  // namespace testing_support
