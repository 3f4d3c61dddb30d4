/*
 * Stands in for the UI on the browser UI channel. The channel handler looks up the test's answer
 * for a method, runs it, then records the call and wakes waiting tests. Answers and recorded calls
 * sit in one State under one mutex, which the channel's thread and the test's thread both use.
 */
#include "browser_ui_double.h"

#include <gtest/gtest.h>

#include "protocol/browser_ui_protocol.h"
#include "protocol/webview_protocol.h"

namespace webview_test {

BrowserUiDouble::BrowserUiDouble(messaging::BinaryMessenger& ui)
    : channel_(ui, protocol::browser_ui::kChannelName), state_(std::make_shared<State>()) {
  // The handler holds its own reference to the state rather than `this`, so a call still running
  // does not depend on the double's lifetime for it.
  channel_.setMethodCallHandler([state = state_](messaging::MethodCall call, Respond respond) {
    Answer answer;
    {
      // The answer is copied out and the lock dropped before it runs: an answer may itself call
      // answer() or calls(), which take the same non-recursive mutex.
      std::lock_guard lock(state->mutex);
      if (auto it = state->answers.find(call.method); it != state->answers.end()) {
        answer = it->second;
      }
    }
    if (answer) {
      answer(call.arguments, std::move(respond));
    } else {
      respond(MethodResult::notImplemented());
    }
    // Counted once answered: a test that saw the call may then use what its answer kept (a
    // respond held for later), which it otherwise could reach before the answer had run.
    {
      std::lock_guard lock(state->mutex);
      state->calls[call.method].push_back(std::move(call.arguments));
    }
    state->changed.notify_all();
  });
}

BrowserUiDouble::~BrowserUiDouble() { channel_.setMethodCallHandler({}); }

void BrowserUiDouble::answer(const std::string& method, Answer answer) {
  std::lock_guard lock(state_->mutex);
  state_->answers[method] = std::move(answer);
}

void BrowserUiDouble::answerWith(const std::string& method, std::vector<MethodResult> results) {
  auto next = std::make_shared<std::size_t>(0);
  answer(method, [results = std::move(results), next](const Value&, Respond respond) {
    // With two results the calls get index 0, 1, 1, 1 and so on. The list needs at least one
    // entry.
    const std::size_t i = std::min(*next, results.size() - 1);
    ++*next;
    respond(results[i]);
  });
}

std::vector<Value> BrowserUiDouble::calls(const std::string& method) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->calls.find(method);
  return it == state_->calls.end() ? std::vector<Value>{} : it->second;
}

std::vector<Value> BrowserUiDouble::waitForCalls(const std::string& method,
                                                 std::size_t count) const {
  std::unique_lock lock(state_->mutex);
  // The outcome of the wait is ignored: on a timeout the caller gets the fewer calls that came and
  // must check the size.
  state_->changed.wait_for(lock, kWait, [&] {
    auto it = state_->calls.find(method);
    return it != state_->calls.end() && it->second.size() >= count;
  });
  auto it = state_->calls.find(method);
  return it == state_->calls.end() ? std::vector<Value>{} : it->second;
}

MethodResult success(Value value) { return MethodResult::success(std::move(value)); }

bool hasFields(const Value& arguments, const messaging::Map& expected) {
  const auto* map = arguments.getIf<messaging::Map>();
  // Equal sizes make an extra key fail just as a missing one does.
  if (map == nullptr || map->size() != expected.size()) return false;
  for (const auto& [key, value] : expected) {
    const Value* actual = map->find(key);
    if (actual == nullptr || *actual != value) return false;
  }
  return true;
}

messaging::Value field(const messaging::Value& arguments, const std::string& name) {
  const messaging::Value* found = arguments.isMap() ? arguments.asMap().find(name) : nullptr;
  return found != nullptr ? *found : messaging::Value();
}

std::int64_t openedTexture(const messaging::Value& call) {
  const messaging::Value id = field(call, "textureId");
  // 0 stands for a missing or non-integer id.
  return id.isInt() ? id.asInt() : 0;
}

}  // namespace webview_test
