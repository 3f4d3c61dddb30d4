/*
 * Turns what a controller's streams deliver into lines of text in one shared list, so tests can
 * check the order of events across streams as well as their content. The constructor subscribes to
 * every stream and the destructor cancels the subscriptions.
 */
#include "stream_recorder.h"

#include "controller_fixture.h"

namespace webview_testing {

using webview::BrowserState;
using webview::CursorKind;
using webview::HistoryChanged;
using webview::LoadingState;
using webview::WebErrorStatus;

StreamRecorder::StreamRecorder(webview::WebviewController& controller,
                               webview::WebviewControllerTestAccess& access) {
  // Each listener holds its own copy of this lambda, and each copy points to this recorder, so the
  // recorder must stay at one address while subscribed.
  auto record = [this](std::string line) { events_.push_back(std::move(line)); };
  subscriptions_.push_back(
      controller.urlStream().listen([record](const std::string& url) { record("url " + url); }));
  subscriptions_.push_back(controller.loadErrorStream().listen([record](WebErrorStatus status) {
    record("loadError " + std::to_string(webview::position(status)));
  }));
  subscriptions_.push_back(controller.loadingState().listen([record](LoadingState state) {
    record("loadingState " + std::to_string(webview::position(state)));
  }));
  subscriptions_.push_back(
      controller.historyStream().listen([record](const HistoryChanged&) { record("history"); }));
  subscriptions_.push_back(controller.securityStateStream().listen(
      [record](const std::string& state) { record("security " + state); }));
  subscriptions_.push_back(controller.titleStream().listen(
      [record](const std::string& title) { record("title " + title); }));
  // The cursor stream is reached through the test access object, unlike the others, which the
  // controller itself offers.
  subscriptions_.push_back(access.cursor().listen(
      [record](CursorKind kind) { record("cursor " + std::string(webview::cursorName(kind))); }));
  // The one subscription with an error listener, since a web message that can't be decoded arrives
  // as an error on its stream.
  subscriptions_.push_back(controller.webMessageStream().listen(
      [record](const Value& message) { record("webMessage " + message.toString()); },
      [record](std::exception_ptr error) { record("webMessage error " + errorKind(error)); }));
  subscriptions_.push_back(controller.fullScreenStream().listen(
      [record](bool full) { record(std::string("fullScreen ") + (full ? "true" : "false")); }));
  subscriptions_.push_back(controller.browserStateStream().listen([record](BrowserState state) {
    // Indexed by the enumerator's number, so the names must keep the order of BrowserState.
    const char* names[] = {"running", "recovering", "failed", "unresponsive"};
    record(std::string("browserState ") + names[static_cast<int>(state)]);
  }));
}

StreamRecorder::~StreamRecorder() {
  // The listeners write to events_, so they are cancelled before the members are destroyed.
  for (auto& subscription : subscriptions_) subscription.cancel();
}

}  // namespace webview_testing
