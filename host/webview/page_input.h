#pragma once

// The UI's input for the page: mouse, touch, keys, the input method, files dragged from the
// desktop and the zoom, with the state the UI does not send with every event (buttons and keys
// held, touches, the pointer's place); and the cursor shape under the pointer, which headless
// Chromium does not report, so the page is asked.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/frames/page_zoom.h"
#include "host/input/input_order.h"
#include "host/webview/focus_settle.h"
#include "host/webview/pointer_input.h"
#include "host/webview/view_context.h"

namespace host {

class PageInput {
 public:
  using Respond = messaging::MethodChannel::ResultCallback;
  struct Links {
    // Where input goes (it changes with the frame source).
    std::function<InputSink&()> sink;
    // The zoom the frames are to show.
    std::function<void(double factor)> zoomChanged;
    // The unique id of the host's isolated world in the main frame; none between documents.
    std::function<std::optional<std::string>()> hostWorldId;
    // The sessions of the page's frames of other sites now.
    std::function<std::vector<std::string>()> frameSessionIds;
  };

  PageInput(ViewContext& view, Links links);

  // Commands (they throw ArgumentError).
  void setCursorPos(const messaging::Value& arguments, Respond respond);
  void setPointerButton(const messaging::Value& arguments, Respond respond);
  void setPointerUpdate(const messaging::Value& arguments, Respond respond);
  void setScrollDelta(const messaging::Value& arguments, Respond respond);
  void keyEvent(const messaging::Value& arguments, Respond respond);
  void imeSetComposition(const messaging::Value& arguments, Respond respond);
  void imeCommitText(const messaging::Value& arguments, Respond respond);
  void dragEvent(const messaging::Value& arguments, Respond respond);  // page_input_drag.cpp
  void setZoom(const messaging::Value& arguments, Respond respond);

  // The content under the pointer may have changed (a new document): asks for the cursor again.
  void probeCursor();
  double zoomFactor() const { return zoom_.factor; }
  // A new page has no key, button or touch down, and no drag over it.
  void reset();
  // Ends a drag without telling the page (it went away, or the view closes).
  void forgetDrag() { dragging_ = false; }
  // Input of another part (the paste) in its turn with the user's input here.
  void inTurn(InputOrder::Way way, InputOrder::Send send) {
    order_.submit(way, true, std::move(send));
  }
  // The view closes: what waits for input by another way goes now (and fails with the page).
  void sendWaiting() { order_.releaseAll(); }
  // What a frame tells of its focus, by the session it came on (empty: the page's own), and a
  // frame's session that went (focus_settle.h).
  void focusReported(const std::string& session, const std::string& what) {
    focus_.reported(session, what);
  }
  void frameGone(const std::string& session) { focus_.forget(session); }

 private:
  void onCursorProbed(const base::Result<Json>& reply);
  // Sends the calls of `method` on the page's session in their turn (InputOrder), in order; the
  // last one's answer goes to `respond`.
  void sendInTurn(InputOrder::Way way, const char* method, std::vector<Json> calls,
                  Respond respond);
  void mouseInTurn(const MouseEvent& event, Respond respond);

  ViewContext& view_;
  Links links_;
  MouseState mouse_;
  bool cursorKnown_ = false;  // the UI has placed the pointer on this page
  TouchTracker touches_;
  int keyModifiers_ = 0;
  bool probeInFlight_ = false;
  bool probeAgain_ = false;            // the pointer moved while a probe was in flight
  std::optional<std::string> cursor_;  // as last reported to the UI
  std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
  PageZoom zoom_;
  bool dragging_ = false;
  FocusSettle focus_;
  InputOrder order_;
};

}  // namespace host
