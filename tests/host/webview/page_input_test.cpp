/*
 * Sends pointer, wheel and zoom commands to PageInput and checks which events reach an InputSink
 * and how each command is answered. A command passes through PageInput, which applies the zoom and
 * the remembered pointer state, to the recording sink; the sink's status then comes back through
 * the responder as "ok" or an error code. The sink answers at once unless a test holds the wheels,
 * which is how the order of waiting input is tested.
 */
#include "host/webview/page_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/webview_protocol.h"

namespace host {
namespace {

using messaging::Map;
using messaging::MethodResult;
using messaging::Value;

// Records what reaches the page and answers as the test says.
class RecordingSink : public InputSink {
 public:
  void mouse(const MouseEvent& event, InputDone done) override {
    mice.push_back(event);
    // Answered within the call itself, so a test can read the command's answer on its next line.
    done(answer);
  }
  void wheel(const WheelEvent& event, InputDone done) override {
    wheels.push_back(event);
    // The callback is put aside uncalled, and the wheel counts as unanswered until the test runs
    // it.
    if (holdWheels) return heldWheels.push_back(std::move(done));
    done(answer);
  }
  void touch(const TouchEvent&, InputDone done) override { done(answer); }

  std::vector<MouseEvent> mice;
  std::vector<WheelEvent> wheels;
  base::Status answer;
  bool holdWheels = false;  // the wheel's answers come when the test says
  std::vector<InputDone> heldWheels;
};

// Pointer input needs no browser: it goes to the sink. No host world: no cursor probe is sent.
struct InputWithoutBrowser {
  PageLifecycle lifecycle{PageLifecycle::Callbacks{}};
  ViewContext view{ViewConfig{}, lifecycle};
  RecordingSink sink;
  std::vector<double> zooms;
  PageInput input{view, PageInput::Links{[this]() -> InputSink& { return sink; },
                                         [this](double factor) { zooms.push_back(factor); },
                                         [] { return std::optional<std::string>(); },
                                         {}}};
  std::vector<std::string> answers;
  // Answers are listed in order of arrival without the name of the command: "ok" for a success,
  // otherwise the error code.
  PageInput::Respond respond() {
    return [this](MethodResult result) {
      answers.push_back(result.kind == MethodResult::Kind::Success ? "ok" : result.errorCode);
    };
  }
};

// The same pair of numbers serves as a pointer position and as a scroll delta.
Value position(double x, double y) { return Value(messaging::List{Value(x), Value(y)}); }
// Button 1 is the left and 2 the right one, as the button masks expected below show.
Value button(std::int64_t which, bool down) {
  return Value(Map{{"button", which}, {"isDown", down}});
}

TEST(PageInput, ZoomTurnsSurfacePixelsIntoPagePixels) {
  InputWithoutBrowser t;
  t.input.setZoom(Value(2.0), t.respond());
  EXPECT_EQ(t.zooms, std::vector<double>{2.0});
  // At zoom 2 the surface point (100, 50) is the page point (50, 25). This is the only mouse event
  // expected, so changing the zoom sends none.
  t.input.setCursorPos(position(100, 50), t.respond());
  t.input.setZoom(Value(100.0), t.respond());  // beyond the protocol's range: clamped
  ASSERT_EQ(t.sink.mice.size(), 1u);
  EXPECT_DOUBLE_EQ(t.sink.mice[0].x, 50);
  EXPECT_DOUBLE_EQ(t.sink.mice[0].y, 25);
  EXPECT_DOUBLE_EQ(t.input.zoomFactor(), protocol::kMaxZoom);
  // The zoom beyond the range is answered "ok" too: clamping is no error.
  EXPECT_EQ(t.answers, (std::vector<std::string>{"ok", "ok", "ok"}));
}

TEST(PageInput, ANewPageHasNoButtonHeldAndNoPointerPlace) {
  InputWithoutBrowser t;
  t.input.setCursorPos(position(10, 10), t.respond());
  t.input.setPointerButton(button(1, true), t.respond());
  t.input.reset();
  t.input.setPointerButton(button(2, true), t.respond());
  ASSERT_EQ(t.sink.mice.size(), 3u);
  EXPECT_EQ(t.sink.mice[1].buttons, kButtonsLeft);
  // Only the right button is in the mask; had the left one survived the reset, both would be. The
  // pointer is back at 0 and the click count starts at 1.
  EXPECT_EQ(t.sink.mice[2].buttons, kButtonsRight);
  EXPECT_DOUBLE_EQ(t.sink.mice[2].x, 0);
  EXPECT_EQ(t.sink.mice[2].clickCount, 1);
}

TEST(PageInput, AnswersWithTheSinksError) {
  struct Case {
    base::Status delivered;
    const char* answer;
  };
  using base::Error;
  using base::ErrorCode;
  // Each kind of failure has its own answer: a closed connection is told apart from a browser that
  // refused the input.
  for (const Case& c : std::vector<Case>{
           {base::Status::success(), "ok"},
           {Error{ErrorCode::kClosed, "gone"}, protocol::error_code::kBrowserClosed},
           {Error{ErrorCode::kRefused, "refused"}, protocol::error_code::kBrowserError}}) {
    InputWithoutBrowser t;
    t.sink.answer = c.delivered;
    t.input.setScrollDelta(position(0, 10), t.respond());
    ASSERT_EQ(t.sink.wheels.size(), 1u);
    EXPECT_EQ(t.answers, std::vector<std::string>{c.answer});
  }
}

// A press sent while the wheel before it is unanswered (the browser holds the wheel for a frame)
// waits for that answer; moves wait their turn but hold nothing back.
TEST(PageInput, APressWaitsForTheAnswerToTheWheelBeforeIt) {
  InputWithoutBrowser t;
  t.sink.holdWheels = true;
  t.input.setScrollDelta(position(0, 10), t.respond());
  t.input.setCursorPos(position(5, 5), t.respond());
  t.input.setPointerButton(button(1, true), t.respond());
  // The move waits behind the wheel as well, so no mouse event has gone out yet.
  EXPECT_TRUE(t.sink.mice.empty());
  t.input.setScrollDelta(position(0, 20), t.respond());
  EXPECT_EQ(t.sink.wheels.size(), 1u);  // behind the press
  ASSERT_EQ(t.sink.heldWheels.size(), 1u);
  t.sink.heldWheels[0](base::Status::success());
  // The one answer lets the move go, then the press at the place the move set, and then the second
  // wheel.
  ASSERT_EQ(t.sink.mice.size(), 2u);
  EXPECT_EQ(t.sink.mice[1].type, MouseEvent::Type::Pressed);
  EXPECT_DOUBLE_EQ(t.sink.mice[1].x, 5);
  EXPECT_EQ(t.sink.wheels.size(), 2u);
  // Three answers for four commands: the second wheel reached the sink but is held there.
  EXPECT_EQ(t.answers, (std::vector<std::string>{"ok", "ok", "ok"}));
}

}  // namespace
}  // namespace host
