// The host process: one per user (a second start brings the running window to the front and
// exits), the Qt application, the web view host on a thread of its own connected to
// the UI through an in-process messenger, the one window and the browser's UI around the page
// (dialogs, downloads, clipboard, printouts, the windows pages open). Then the program
// (portal::main) takes over the window.

#include <QApplication>
#include <cstdio>
#include <memory>

#include "app/app_identity.h"
#include "app/browser_ui/browser_ui_handler.h"
#include "app/browser_ui/desktop.h"
#include "app/browser_ui/qt_dialog_layer.h"
#include "app/child_window.h"
#include "app/host_options.h"
#include "app/host_window.h"
#include "app/portal_main.h"
#include "app/quit_on_signal.h"
#include "app/single_instance.h"
#include "async/event_loop.h"
#include "base/thread_task_runner.h"
#include "host/webview/webview_host.h"
#include "messaging/messenger.h"
#include "texture/texture_registry.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  portal::applyAppIdentity(application);

  // Before any browser starts: a second engine must never open the same profile.
  portal::SingleInstance instance(portal::SingleInstance::defaultDirectory());
  switch (instance.start()) {
    case portal::SingleInstance::Role::Primary:
      break;
    case portal::SingleInstance::Role::Secondary:
      return 0;
    case portal::SingleInstance::Role::Failed:
      std::fprintf(stderr, "portal: %s\n", qPrintable(instance.error()));
      return 1;
  }
  portal::quitOnTerminationSignals();

  auto hostRunner = std::make_shared<base::ThreadTaskRunner>();
  auto messenger =
      std::make_unique<messaging::InProcessMessenger>(async::uiTaskRunner(), hostRunner);
  const host::HostOptions hostOptions = portal::portalHostOptions();
  auto webviewHost = std::make_unique<host::WebviewHost>(messenger->host(), hostRunner,
                                                         texture::textureRegistry(), hostOptions);
  messaging::setUiMessenger(&messenger->ui());

  auto window = std::make_unique<portal::HostWindow>();
  instance.onActivationRequest([target = window.get()] {
    // Out of minimized (keeping full screen or maximized), on top and focused.
    target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
    target->show();
    target->raise();
    target->activateWindow();
  });
  portal::browser_ui::SystemDesktop desktop;
  auto dialogs = std::make_unique<portal::browser_ui::QtDialogLayer>(
      *window, window->downloadsBar(), desktop,
      portal::browser_ui::QtDialogLayer::Folders{
          QString::fromStdString(hostOptions.downloadDirectory),
          QString::fromStdString(hostOptions.printDirectory)});
  auto childWindows = std::make_unique<portal::ChildWindows>(*window);
  dialogs->setWindowLookup([windows = childWindows.get()](std::int64_t textureId) -> QWidget* {
    return windows->window(textureId);
  });
  auto browserUi = std::make_unique<portal::browser_ui::BrowserUiHandler>(messenger->ui(), *dialogs,
                                                                          childWindows.get());
  portal::main();
  window->show();
  const int status = application.exec();

  // The UI goes first, then the host (it ends Chromium) while the messenger it talks through
  // still exists. Dialogs still open are answered as cancelled on the way; the windows pages
  // opened go without asking their pages.
  instance.onActivationRequest(nullptr);
  browserUi.reset();
  dialogs.reset();
  childWindows.reset();
  window.reset();
  webviewHost.reset();
  messaging::setUiMessenger(nullptr);
  messenger.reset();
  return status;
}
