// Reading the UI's answers and the paths and URLs that reach the browser.

#include "host/webview/browser_ui_replies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/webview/channel_arguments.h"

namespace host {
namespace {

using messaging::List;
using messaging::Map;
using messaging::MethodResult;
using messaging::Value;

// Each row pairs a reply from the UI with the answer the page's dialog should get. One field of
// the wrong type spoils the whole reply: accept true with suppress "yes" comes out as a plain
// cancel, not as an accept without suppression. The dialog type matters too, since an alert has
// nothing to refuse and is accepted whatever the reply says.
TEST(DialogAnswer, OnlyAWellFormedAnswerIsTaken) {
  const struct {
    const char* type;
    MethodResult reply;
    bool accept;
    std::string promptText;
    bool suppress;
  } cases[] = {
      {"confirm", MethodResult::success(Map{{"accept", true}}), true, "", false},
      {"prompt", MethodResult::success(Map{{"accept", true}, {"promptText", "Ada"}}), true, "Ada",
       false},
      {"prompt", MethodResult::success(Map{{"accept", true}}), true, "", false},
      // Text typed into a cancelled prompt is not the page's business.
      {"prompt", MethodResult::success(Map{{"accept", false}, {"promptText", "Ada"}}), false, "",
       false},
      {"confirm", MethodResult::success(Map{{"accept", false}, {"suppress", true}}), false, "",
       true},
      {"alert", MethodResult::success(Map{{"accept", false}}), true, "", false},
      // Anything else is cancel; an alert is accepted all the same.
      {"confirm", MethodResult::success(), false, "", false},
      {"confirm", MethodResult::success(true), false, "", false},
      {"confirm", MethodResult::success(Map{{"accept", 1}}), false, "", false},
      {"confirm", MethodResult::success(Map{{"accept", true}, {"suppress", "yes"}}), false, "",
       false},
      {"prompt", MethodResult::success(Map{{"accept", true}, {"promptText", List{}}}), false, "",
       false},
      {"beforeunload", MethodResult::error("failed"), false, "", false},
      {"beforeunload", MethodResult::notImplemented(), false, "", false},
      {"alert", MethodResult::error("failed"), true, "", false},
  };
  for (const auto& c : cases) {
    const DialogAnswer answer = dialogAnswerFrom(c.reply, c.type);
    EXPECT_EQ(answer.accept, c.accept) << c.type << " " << c.reply.value;
    EXPECT_EQ(answer.promptText, c.promptText) << c.type << " " << c.reply.value;
    EXPECT_EQ(answer.suppress, c.suppress) << c.type << " " << c.reply.value;
  }
  // Suppressed: nothing confirmed or typed, and a page asking to stay is left.
  EXPECT_TRUE(suppressedDialog("alert").accept);
  EXPECT_FALSE(suppressedDialog("confirm").accept);
  EXPECT_FALSE(suppressedDialog("prompt").accept);
  // Accepting a beforeunload dialog means leaving the page, so a suppressed one cannot hold the
  // user there.
  EXPECT_TRUE(suppressedDialog("beforeunload").accept);
}

// Times are passed in, so hours go by without waiting. The guard is told when a dialog opens and
// when it is answered, and keeps the two origins apart.
TEST(DialogLoopGuard, OffersSuppressionWhenAnOriginAsksAgainWithinMinutes) {
  using namespace std::chrono_literals;
  DialogLoopGuard guard;
  const auto t0 = DialogLoopGuard::Clock::time_point{} + 1h;
  const std::string a = "https://a.example";
  const std::string b = "https://b.example";
  EXPECT_FALSE(guard.opening(a, t0).offerSuppression);
  // Left open for five minutes: the window counts from the answer.
  guard.closed(a, t0 + 5min);
  // Seven minutes after the first dialog opened but only two after it was answered, which is still
  // inside the window.
  EXPECT_TRUE(guard.opening(a, t0 + 7min).offerSuppression);  // a pause does not reset it
  guard.closed(a, t0 + 7min);
  EXPECT_FALSE(guard.opening(b, t0 + 7min).offerSuppression);  // another origin
  guard.closed(b, t0 + 7min);
  // Three minutes after the last answer at 7min, so the window has passed and the origin starts
  // afresh.
  EXPECT_FALSE(guard.opening(a, t0 + 10min).offerSuppression);  // quiet for the whole window
  guard.closed(a, t0 + 10min);

  guard.suppress(a);
  EXPECT_TRUE(guard.opening(a, t0 + 11min).suppressed);
  // Suppression does not run out with the window: it still holds almost ten hours later, and only
  // for the origin it was set on.
  EXPECT_TRUE(guard.opening(a, t0 + 10h).suppressed);
  const auto other = guard.opening(b, t0 + 10h);
  EXPECT_FALSE(other.suppressed);
  EXPECT_FALSE(other.offerSuppression);
}

TEST(BrowserUiReplies, AcceptListsAndChosenFiles) {
  // Blanks and tabs around an entry are trimmed, empty entries between commas vanish, and the
  // order is kept.
  EXPECT_EQ(splitAcceptList(" .pdf, image/* ,,\ttext/plain ,"),
            (std::vector<std::string>{".pdf", "image/*", "text/plain"}));
  EXPECT_EQ(splitAcceptList(""), std::vector<std::string>{});
  EXPECT_EQ(splitAcceptList(" , "), std::vector<std::string>{});

  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and not
  // a string literal.
  char pattern[] = "/tmp/browser-ui-replies-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string file = dir + "/a b.pdf";
  std::ofstream(file) << "x";
  std::filesystem::create_symlink(file, dir + "/link.pdf");
  std::filesystem::create_symlink(dir, dir + "/folder-link");
  // Two of the ten entries may pass: the file itself and the link to it. The others are a relative
  // path, a folder, a link to a folder, a missing file, a non-string, a device and an empty
  // string, plus a path with a NUL inside. System calls stop reading at the NUL and would find the
  // real file, so the whole string has to be looked at.
  const List offered{file,
                     "a b.pdf",
                     dir,
                     dir + "/link.pdf",
                     dir + "/folder-link",
                     dir + "/missing",
                     std::string(file + '\0' + "tail"),
                     Value(3),
                     "/dev/null",
                     ""};
  // The link comes back under its own path, not its target's.
  EXPECT_EQ(existingFiles(Value(offered)), (std::vector<std::string>{file, dir + "/link.pdf"}));
  EXPECT_EQ(existingFiles(Value(file)), std::vector<std::string>{});
  std::filesystem::remove_all(dir);
}

// An empty password is a valid text and is passed on; a missing or non-text one makes the whole
// reply count as no credentials.
TEST(BrowserUiReplies, CredentialsNeedBothTexts) {
  const auto credentials =
      credentialsFrom(MethodResult::success(Map{{"username", "demo"}, {"password", ""}}));
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->username, "demo");
  EXPECT_EQ(credentials->password, "");
  for (const MethodResult& reply :
       {MethodResult::success(), MethodResult::success(Map{{"username", "demo"}}),
        MethodResult::success(Map{{"username", "demo"}, {"password", 123}}),
        MethodResult::error("failed"), MethodResult::notImplemented()}) {
    EXPECT_FALSE(credentialsFrom(reply)) << reply.value;
  }
}

TEST(BrowserUiReplies, WebOriginsOfUrls) {
  // An origin is scheme, host and port in lower case, with the scheme's default port left out: 443
  // goes, 8080 stays. Whatever stands before an @ is user information, so the host in the fourth
  // row is evil.example. Schemes other than http and https give an empty string even when a host
  // follows them, and so does an https URL with no host.
  const std::pair<const char*, const char*> cases[] = {
      {"https://Portal.Example:443/a?b#c", "https://portal.example"},
      {"http://portal.example:8080", "http://portal.example:8080"},
      {"https://user:pw@portal.example/x", "https://portal.example"},
      {"https://portal.example@evil.example/", "https://evil.example"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
      {"HTTPS://portal.example?x", "https://portal.example"},
      {"data:text/html,https://portal.example", ""},
      {"javascript://portal.example/%0Aalert(1)", ""},
      {"file:///etc/passwd", ""},
      {"https:///path", ""},
      {"about:blank", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(webOrigin(url), origin) << url;
}

TEST(BrowserUiReplies, DragEvents) {
  // Coordinates may be integers or doubles; 10 is read as 10.0.
  const DragCommand drag = parseDragEvent(Value(Map{{"type", "drop"},
                                                    {"x", 10},
                                                    {"y", 20.5},
                                                    {"files", List{"/a", "b"}},
                                                    {"modifiers", 2 | 8 | 64}}));
  EXPECT_EQ(drag.type, "drop");
  EXPECT_EQ(drag.x, 10.0);
  EXPECT_EQ(drag.y, 20.5);
  EXPECT_EQ(drag.files, (std::vector<std::string>{"/a", "b"}));
  // Bits outside the known modifiers are masked off instead of refused: 2 | 8 | 64 is 74 and comes
  // out as 10.
  EXPECT_EQ(drag.modifiers, 2 | 8);
  EXPECT_TRUE(parseDragEvent(Value(Map{{"type", "leave"}, {"x", 0}, {"y", 0}})).files.empty());

  // In order: no map at all, a list, no type, an unknown type, no x, a coordinate that is not a
  // number, files that are not a list, a file that is not text, and a fractional modifier mask.
  // Each must throw rather than be filled in with a default.
  const Value malformed[] = {
      Value(),
      Value(List{"enter", 1, 2}),
      Value(Map{{"x", 1}, {"y", 1}}),
      Value(Map{{"type", "dragover"}, {"x", 1}, {"y", 1}}),
      Value(Map{{"type", "over"}, {"y", 1}}),
      Value(Map{{"type", "over"}, {"x", std::nan("")}, {"y", 1}}),
      Value(Map{{"type", "over"}, {"x", 1}, {"y", 1}, {"files", "/a"}}),
      Value(Map{{"type", "over"}, {"x", 1}, {"y", 1}, {"files", List{"/a", Value()}}}),
      Value(Map{{"type", "over"}, {"x", 1}, {"y", 1}, {"modifiers", 1.5}}),
  };
  for (const Value& arguments : malformed) {
    EXPECT_THROW(parseDragEvent(arguments), ArgumentError) << arguments;
  }
}

}  // namespace
}  // namespace host
