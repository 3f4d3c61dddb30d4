#pragma once

// What passes between the page and the desktop: printouts (the UI's "print" and the page's
// window.print()), the clipboard (what the page copies, the UI's paste and editing commands),
// windows the page opens: where each goes (window_policy.h), and offers to the desktop's browser
// and mail program.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "host/input/input_order.h"
#include "host/webview/page_events.h"
#include "host/webview/view_context.h"
#include "host/webview/window_policy.h"

namespace host {

class DesktopBridge {
 public:
  using Respond = messaging::MethodChannel::ResultCallback;
  struct Links {
    // The host's isolated world in the main frame's document; nullptr between documents.
    std::function<const ExecutionContext*()> hostWorld;
    // The web origin of the main frame's document.
    std::function<std::string()> documentWebOrigin;
    // Sends the paste or editing command in its turn with the user's keys and clicks (a key
    // typed right after the paste goes after its text).
    std::function<void(InputOrder::Send send)> inTurn;
  };

  DesktopBridge(ViewContext& view, Links links);

  // Printing (desktop_print.cpp). The UI's print is the user's own; the main frame's
  // window.print() needs the user's press (user_input.h), and a second within
  // kPagePrintInterval asks the user first.
  static constexpr std::chrono::minutes kPagePrintInterval{1};
  void print(Respond respond);
  void onPagePrint();

  // The clipboard and editing commands (desktop_clipboard.cpp)
  void paste(const messaging::Value& arguments, Respond respond);
  void editCommand(const messaging::Value& arguments, Respond respond);
  void onClipboardText(const std::string& text);

  // Windows (desktop_windows.cpp). The page is opening a window (Page.windowOpen); the browser
  // announces its page right after, which takes this request.
  struct WindowRequest {
    std::string url;
    WindowFeatures features;
    std::chrono::steady_clock::time_point at{};
  };
  void onWindowOpen(const Json& params);
  std::optional<WindowRequest> takeWindowRequest();
  // Whether a request came within the last moment (a window without an opener is matched to it).
  bool awaitsWindow() const;
  WindowPlace placeForWindow(const std::string& url) const;
  // Asks the UI whether to open `url` in the desktop's browser ("openExternal"), one question
  // at a time.
  void offerToDesktopBrowser(const std::string& url);
  // The user clicked a link to another program: a mailto: link goes through the same question
  // (the UI hands it to the desktop's mail program); any other is refused.
  void onExternalLink(const std::string& url);

 private:
  // Writes the printout and has the UI open it; `done` runs once it is written, or with
  // `untilOpened` once the UI has answered.
  void printToPdf(std::function<void(messaging::MethodResult)> done, bool untilOpened);
  // Whether a press of the user's, in this view or in the one whose page opened it, is there
  // for this print.
  bool userStartedPrint(UserInput::Clock::time_point now);
  void printForPage(UserInput::Clock::time_point now);
  // Asks the UI (a "confirm" script dialog) whether the page may print again.
  void askBeforePagePrint(UserInput::Clock::time_point now);
  // In its turn (Links::inTurn); `taken` once the page has the text, or will not get it.
  void pasteNow(const std::string& text, Respond respond, InputOrder::Taken taken);
  void editNow(const std::string& command, Respond respond, InputOrder::Taken taken);

  ViewContext& view_;
  Links links_;
  // window.print() waits for the printout, or the user's answer, before another.
  bool pagePrintBusy_ = false;
  std::optional<UserInput::Clock::time_point> lastPagePrint_;  // its printout or question
  bool printRefusalReported_ = false;                          // since the last page print
  bool externalOpenPending_ = false;                           // one offer at a time
  std::deque<WindowRequest> windowRequests_;
};

}  // namespace host
