// The host process: the Qt application, the web view host on a thread of its own connected to
// the UI through an in-process messenger, and the one window. Then the program (portal::main)
// takes over the window.

#include <QApplication>
#include <memory>

#include "app/host_options.h"
#include "app/host_window.h"
#include "app/portal_main.h"
#include "app/quit_on_signal.h"
#include "async/event_loop.h"
#include "host/webview/webview_host.h"
#include "messaging/messenger.h"
#include "messaging/thread_task_runner.h"
#include "texture/texture_registry.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  portal::quitOnTerminationSignals();

  auto hostRunner = std::make_shared<messaging::ThreadTaskRunner>();
  auto messenger =
      std::make_unique<messaging::InProcessMessenger>(async::uiTaskRunner(), hostRunner);
  auto webviewHost = std::make_unique<host::WebviewHost>(
      messenger->host(), hostRunner, texture::textureRegistry(), portal::portalHostOptions());
  messaging::setUiMessenger(&messenger->ui());

  auto window = std::make_unique<portal::HostWindow>();
  portal::main();
  window->show();
  const int status = application.exec();

  // The UI goes first, then the host (it ends Chromium) while the messenger it talks through
  // still exists.
  window.reset();
  webviewHost.reset();
  messaging::setUiMessenger(nullptr);
  messenger.reset();
  return status;
}
