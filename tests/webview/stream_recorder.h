#pragma once

// Listens to all ten streams of a controller and records each event as one line, e.g.
// "loadingState 2", "cursor grab", "webMessage {"a": 1}", "webMessage error TypeError",
// "browserState failed".

#include <string>
#include <vector>

#include "async/stream.h"
#include "controller_test_access.h"

namespace webview_testing {

class StreamRecorder {
 public:
  StreamRecorder(webview::WebviewController& controller,
                 webview::WebviewControllerTestAccess& access);
  ~StreamRecorder();
  StreamRecorder(const StreamRecorder&) = delete;
  StreamRecorder& operator=(const StreamRecorder&) = delete;

  const std::vector<std::string>& events() const { return events_; }

 private:
  std::vector<std::string> events_;
  std::vector<async::StreamSubscription> subscriptions_;
};

}  // namespace webview_testing
