#pragma once

// Pointer input for a page shown through a private display: the mouse moves and clicks
// through the X test extension, as a real mouse would, so the browser sees ordinary X events
// (hover, drag, double-click timing from the server). Wheel and touch go to another sink: the
// DevTools one keeps wheel deltas pixel-precise, which X's wheel buttons cannot.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "host/display/private_display.h"
#include "host/input/input_sink.h"

namespace host {

// Where the page sits on the display: its top-left corner in root coordinates (physical
// pixels) and the physical pixels per logical pixel.
struct PointerMapping {
  int originX = 0;
  int originY = 0;
  double scale = 1;
};

class XTestInputSink : public InputSink {
 public:
  // The server stamps input with its clock in whole milliseconds, and the browser takes a
  // press stamped with the time of the press before for that same press again, never for a
  // second click. Presses a round trip apart often share a millisecond (a double click would
  // be two single ones), so a press waits until this long after the server had the one before.
  static constexpr std::chrono::milliseconds kPressSpacing{2};

  // Connects to the display; an error when it or the XTEST extension is missing.
  static base::Result<std::unique_ptr<XTestInputSink>> open(
      const DisplayAccess& access, std::unique_ptr<InputSink> wheelAndTouch);
  ~XTestInputSink() override;
  XTestInputSink(const XTestInputSink&) = delete;
  XTestInputSink& operator=(const XTestInputSink&) = delete;

  // Any thread; applies to the events that follow.
  void setMapping(const PointerMapping& mapping);
  // The browser's window that takes the input (an X window id; 0: none known). Button events
  // then return once the browser has dispatched them (xdisplay::EnginePing), so that keys sent
  // through DevTools afterwards reach the page after them.
  void setEngineWindow(unsigned long window);

  // Moves the pointer to the event's position, then presses or releases its button; `done`
  // runs once the server has processed both. Modifiers are not replayed: the keyboard's own
  // state is the X server's. A press may wait up to kPressSpacing first; a button event waits
  // for the browser (setEngineWindow).
  void mouse(const MouseEvent& event, InputDone done) override;
  void wheel(const WheelEvent& event, InputDone done) override;
  void touch(const TouchEvent& event, InputDone done) override;

 private:
  struct Connection;
  XTestInputSink(std::unique_ptr<Connection> connection, std::unique_ptr<InputSink> wheelAndTouch);

  std::mutex mutex_;  // the connection and the mapping
  std::unique_ptr<Connection> connection_;
  PointerMapping mapping_;
  std::chrono::steady_clock::time_point lastPress_;  // when the server had the last press
  std::unique_ptr<InputSink> wheelAndTouch_;
};

}  // namespace host
