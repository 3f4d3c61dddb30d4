#pragma once

// The host's side of the browser UI channel, free of any session: how the UI's answers are
// read (strictly: anything unexpected counts as cancel), the checks on paths and URLs that come
// from the UI or the page, and when a page's dialogs look like a loop.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messaging/method_channel.h"

namespace host {

// Page.handleJavaScriptDialog's answer, plus whether the page's further dialogs are to be
// answered without asking.
struct DialogAnswer {
  bool accept = false;
  std::string promptText;
  bool suppress = false;
};

// A dialog nobody answered (an error, no handler, a malformed reply, the view closing): cancel;
// an alert can only be accepted.
DialogAnswer cancelledDialog(std::string_view type);
// The host's own answer once the page's dialogs are suppressed: nothing is confirmed or typed,
// and a page asking to stay is left.
DialogAnswer suppressedDialog(std::string_view type);
// {"accept": bool, "promptText": text (optional), "suppress": bool (optional)}; anything else
// is cancelledDialog(type).
DialogAnswer dialogAnswerFrom(const messaging::MethodResult& reply, std::string_view type);

// A page that opens dialog after dialog (or sign-in prompt after prompt) can otherwise keep the
// user from leaving it: once an origin asks again within kLoopWindow of its last question, the UI
// may offer to stop its questions. The state is the view's, per origin, so that reloading or
// moving between the origin's pages does not start it afresh.
class DialogLoopGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kLoopWindow{3};

  struct Decision {
    bool suppressed = false;        // answer with suppressedDialog without asking
    bool offerSuppression = false;  // ask, offering to suppress the origin's questions
  };
  // A question of `origin` (the page's web origin; empty for pages without one) opens.
  Decision opening(const std::string& origin, Clock::time_point now);
  // The question was answered; the window counts from here, not from when it opened.
  void closed(const std::string& origin, Clock::time_point now);
  // The user stopped the origin's questions, for as long as the view lives.
  void suppress(const std::string& origin);

 private:
  struct Record {
    Clock::time_point last;
    bool suppressed = false;
  };
  void forgetQuietOrigins(Clock::time_point now);

  std::map<std::string, Record> origins_;
};

// A file input's accept attribute as a list: split on commas, trimmed, empty entries dropped.
std::vector<std::string> splitAcceptList(std::string_view accept);

// Absolute paths of existing regular files among `paths` (a list of text), in order; anything
// else (relative paths, missing files, folders, devices, non-text entries) is dropped.
std::vector<std::string> existingFiles(const messaging::Value& paths);
bool isExistingFile(const std::string& path);

// {"username": text, "password": text}; nullopt for null and anything else (cancel). The
// password lives only as long as the caller keeps this.
struct Credentials {
  std::string username;
  std::string password;
};
std::optional<Credentials> credentialsFrom(const messaging::MethodResult& reply);
// Whether a question's answer also asks to stop the page's further ones: {"suppress": true, ...}.
bool asksToSuppress(const messaging::MethodResult& reply);

// "scheme://host[:port]" of an http or https URL with a host, lower-cased, without user info or
// the default port; empty for any other URL.
std::string webOrigin(std::string_view url);

// "dragEvent": {"type": enter|over|drop|leave, "x", "y": numbers, "files": [text] (optional),
// "modifiers": int (optional)}. Throws ArgumentError.
struct DragCommand {
  std::string type;
  double x = 0;
  double y = 0;
  std::vector<std::string> files;  // as given; checked when sent
  int modifiers = 0;
};
DragCommand parseDragEvent(const messaging::Value& arguments);

}  // namespace host
