#pragma once

// The UI side of the browser UI channel: answers the host's calls through a DialogLayer and a
// WindowLayer, and sends the user's cancellations of downloads and closes of windows back.

#include <memory>
#include <string>
#include <vector>

#include "app/browser_ui/dialog_layer.h"
#include "app/browser_ui/window_layer.h"
#include "messaging/method_channel.h"

namespace portal::browser_ui {

class BrowserUiHandler {
 public:
  // Installs the channel's handler on `uiSide` (whose runner is the UI thread) and becomes the
  // layer's download canceller and the window layer's closer. All must outlive this object.
  // Without a window layer the host's window calls are answered as not implemented.
  BrowserUiHandler(messaging::BinaryMessenger& uiSide, DialogLayer& layer,
                   WindowLayer* windows = nullptr);
  // Removes the handler and answers every dialog still open as cancelled.
  ~BrowserUiHandler();
  BrowserUiHandler(const BrowserUiHandler&) = delete;
  BrowserUiHandler& operator=(const BrowserUiHandler&) = delete;

  void cancelDownload(const std::string& id);
  void closeWindow(std::int64_t textureId);

  class PendingReply;

 private:
  void handle(messaging::MethodCall call, messaging::MethodChannel::ResultCallback respond);
  std::shared_ptr<PendingReply> track(messaging::MethodChannel::ResultCallback respond,
                                      messaging::Value cancelAnswer);

  messaging::MethodChannel channel_;
  DialogLayer& layer_;
  WindowLayer* windows_;
  std::vector<std::weak_ptr<PendingReply>> pending_;
};

}  // namespace portal::browser_ui
