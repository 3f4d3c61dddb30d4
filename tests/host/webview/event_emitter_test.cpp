/*
 * Checks what EventEmitter does with events while nobody listens, by emitting before, during and
 * after a RecordingSink is attached and comparing what arrives. Events from before the first
 * listener are held, up to kMaxHeldEvents; those emitted after cancel are dropped.
 */
#include "host/webview/event_emitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace host {
namespace {

using messaging::Map;
using messaging::Value;

class RecordingSink : public messaging::EventSink {
 public:
  void success(Value event) override { events.push_back(std::move(event)); }
  void error(std::string, std::optional<std::string>, Value) override {}
  std::vector<Value> events;
};

TEST(EventEmitter, HoldsEventsUntilTheUiListensThenSendsInOrder) {
  EventEmitter emitter;
  emitter.emit("urlChanged", "about:blank");
  emitter.emit("loadingStateChanged", std::int64_t{1});
  auto sink = std::make_shared<RecordingSink>();
  emitter.listen(sink);
  emitter.emit("titleChanged", "Portal");
  ASSERT_EQ(sink->events.size(), 3u);
  EXPECT_EQ(sink->events[0], Value(Map{{"type", "urlChanged"}, {"value", "about:blank"}}));
  EXPECT_EQ(sink->events[1], Value(Map{{"type", "loadingStateChanged"}, {"value", 1}}));
  EXPECT_EQ(sink->events[2], Value(Map{{"type", "titleChanged"}, {"value", "Portal"}}));

  emitter.cancel();
  emitter.emit("titleChanged", "dropped");  // nobody listens any more
  // Listening again replays nothing, neither the dropped event nor the three already sent, so the
  // count stays at 3.
  emitter.listen(sink);
  EXPECT_EQ(sink->events.size(), 3u);
}

TEST(EventEmitter, KeepsOnlyTheNewestEventsWhileNobodyListens) {
  EventEmitter emitter;
  for (std::size_t i = 0; i < EventEmitter::kMaxHeldEvents + 10; ++i) {
    emitter.emit("n", static_cast<std::int64_t>(i));
  }
  auto sink = std::make_shared<RecordingSink>();
  emitter.listen(sink);
  ASSERT_EQ(sink->events.size(), EventEmitter::kMaxHeldEvents);
  // The ten events beyond the limit pushed out 0 to 9, so the oldest one still held is 10.
  EXPECT_EQ(sink->events.front(), Value(Map{{"type", "n"}, {"value", 10}}));
}

}  // namespace
}  // namespace host
