#pragma once

// Plays the UI's end of the browser UI channel (protocol/browser_ui_protocol.h) for host tests:
// records every call and answers it the way the test says, now or later.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host_harness.h"
#include "messaging/method_channel.h"

namespace webview_test {

class BrowserUiDouble {
 public:
  using Respond = messaging::MethodChannel::ResultCallback;
  // Gets the call's arguments and answers through respond, at once or later.
  using Answer = std::function<void(const messaging::Value& arguments, Respond respond)>;

  explicit BrowserUiDouble(messaging::BinaryMessenger& ui);
  ~BrowserUiDouble();  // the channel has no handler again
  BrowserUiDouble(const BrowserUiDouble&) = delete;
  BrowserUiDouble& operator=(const BrowserUiDouble&) = delete;

  // How calls of `method` are answered from now on; a method without an answer is not
  // implemented, as with a UI that does not know it.
  void answer(const std::string& method, Answer answer);
  // Answers in turn with these results; the last one again once they run out.
  void answerWith(const std::string& method, std::vector<messaging::MethodResult> results);

  // The arguments of every call of `method` so far.
  std::vector<messaging::Value> calls(const std::string& method) const;
  // Waits (up to the usual test wait) until `count` calls of `method` have come and their
  // answers have run; returns what came.
  std::vector<messaging::Value> waitForCalls(const std::string& method, std::size_t count) const;

 private:
  struct State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, std::vector<messaging::Value>> calls;
    std::map<std::string, Answer> answers;
  };
  messaging::MethodChannel channel_;
  std::shared_ptr<State> state_;
};

messaging::MethodResult success(messaging::Value value = {});

// The call's arguments are a map with exactly these keys and values, in any order.
bool hasFields(const messaging::Value& arguments, const messaging::Map& expected);
// The field `name` of a call's arguments; null when there is none.
messaging::Value field(const messaging::Value& arguments, const std::string& name);
// The window's texture id from a "windowOpened" call.
std::int64_t openedTexture(const messaging::Value& call);

}  // namespace webview_test
