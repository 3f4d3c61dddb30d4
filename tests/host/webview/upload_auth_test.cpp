// File inputs, HTTP sign-in and files dropped from the desktop, with a stand-in for the UI's
// browser UI channel.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "browser_ui_double.h"
#include "page_views.h"
#include "protocol/browser_ui_protocol.h"
#include "shared_browser.h"

namespace webview_test {
namespace {

namespace ui_method = protocol::browser_ui::method;

// Files for the UI to choose or drop, and things that are not files.
struct Files {
  // Declared first because members are initialized in declaration order and the paths below are
  // built from this one.
  TempDir dir;
  std::string contract = dir.path() + "/contract.pdf";
  std::string photo = dir.path() + "/photo.png";
  std::string folder = dir.path() + "/folder";
  // A path with nothing behind it: the constructor leaves it out on purpose, so it stands for a
  // file that is gone.
  std::string missing = dir.path() + "/missing.pdf";

  // The streams are temporaries, closed at the end of their statements, so the contents are
  // written out before a test offers the files. The pages report sizes, and the tests expect 15
  // and 3 bytes.
  Files() {
    std::ofstream(contract) << "%PDF-1.4 signed";  // 15 bytes
    std::ofstream(photo) << "PNG";
    std::filesystem::create_directory(folder);
  }
};

// Waits for a page message that has the key, looking from event number from onwards. Callers take
// that number before they act, so an older report with the same key cannot satisfy the wait. An
// empty result means no such message came.
std::optional<Json> pageReport(View& view, const std::string& key, std::size_t from) {
  return view.events().waitForMessage([&](const Json& m) { return m.contains(key); }, from);
}

TEST(HostFileChooser, ChosenFilesLandInTheInputThatAsked) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  Files files;
  BrowserUiDouble ui(shared->harness->ui());
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  const Json layout = loadWithLayout(*view, shared->pages.url("/upload.html"));

  // Whatever is not an absolute path of a regular file is dropped; a single input takes one.
  const List offered{"contract.pdf", files.missing, files.folder, files.contract,
                     files.photo,    Value(7),      "/dev/null"};
  // Of the seven entries two survive: contract.pdf and photo.png by their full paths. The bare
  // name is relative, 7 is no string, and /dev/null exists but is a device. This one reply serves
  // both clicks below.
  ui.answerWith(ui_method::kChooseFiles, {success(offered)});
  std::size_t mark = view->events().size();
  clickOn(*view, layout, "single");
  auto changed = pageReport(*view, "changed", mark);
  ASSERT_TRUE(changed);
  // The single input gets the first usable file, contract.pdf, although photo.png was usable as
  // well.
  EXPECT_EQ(*changed, (Json{{"changed", "single"},
                            {"files", Json::array({Json::array({"contract.pdf", 15})})}}));

  mark = view->events().size();
  clickOn(*view, layout, "many");
  changed = pageReport(*view, "changed", mark);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, (Json{{"changed", "many"},
                            {"files", Json::array({Json::array({"contract.pdf", 15}),
                                                   Json::array({"photo.png", 3})})}}));

  // Both change reports have arrived by now, so both requests are on record, in click order. The
  // accept list carries the input's own filter and is empty for the second input.
  const auto calls = ui.calls(ui_method::kChooseFiles);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(hasFields(calls[0], Map{{"textureId", view->textureId()},
                                      {"multiple", false},
                                      {"accept", List{".pdf", "image/*", "text/plain"}}}))
      << calls[0];
  EXPECT_TRUE(hasFields(
      calls[1], Map{{"textureId", view->textureId()}, {"multiple", true}, {"accept", List{}}}))
      << calls[1];
}

TEST(HostFileChooser, NothingUsableChosenLeavesTheInputEmpty) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  Files files;
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  const Json layout = loadWithLayout(*view, shared->pages.url("/upload.html"));
  // The replies differ in kind, yet the input must end up the same after each: without files.
  const struct {
    const char* what;
    std::optional<MethodResult> reply;  // nullopt: no handler on the channel
  } cases[] = {
      {"no UI", std::nullopt},
      {"cancelled", success()},
      {"empty", success(List{})},
      {"error", MethodResult::error("chooser-failed")},
      {"not a list", success(files.contract)},
      {"only bad paths", success(List{files.missing, files.folder, "photo.png"})},
  };
  for (const auto& c : cases) {
    // The double lives for one case, so its record starts empty and the wait below can count to 1.
    std::unique_ptr<BrowserUiDouble> ui;
    if (c.reply) {
      ui = std::make_unique<BrowserUiDouble>(shared->harness->ui());
      ui->answerWith(ui_method::kChooseFiles, {*c.reply});
    }
    clickOn(*view, layout, "single");
    // Waiting for the request first keeps the report click from overtaking the chooser. Without a
    // UI there is no call to wait for.
    if (ui) {
      EXPECT_EQ(ui->waitForCalls(ui_method::kChooseFiles, 1).size(), 1u) << c.what;
    }
    // The report comes after anything the choice would have done to the input.
    const std::size_t mark = view->events().size();
    // A change that does not happen cannot be waited for, so the page is asked what the input
    // holds, and an empty array is the proof.
    clickOn(*view, layout, "report");
    const auto report = pageReport(*view, "single", mark);
    ASSERT_TRUE(report) << c.what;
    EXPECT_EQ((*report)["single"], Json::array()) << c.what;
  }
  // The host keeps asking: a chooser that came to nothing does not block the next.
  BrowserUiDouble ui(shared->harness->ui());
  ui.answerWith(ui_method::kChooseFiles, {success(List{files.photo})});
  const std::size_t mark = view->events().size();
  clickOn(*view, layout, "single");
  const auto changed = pageReport(*view, "changed", mark);
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed)["files"], Json::array({Json::array({"photo.png", 3})}));
}

// Each test signs in to a folder of its own: the browser remembers a realm's credentials.
TEST(HostHttpAuth, SignInWithTheCredentialsTheUiGives) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  BrowserUiDouble ui(shared->harness->ui());
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  // The two replies differ in the last digit of the password, so the wrong one is well formed and
  // is turned down by the portal, not by the host.
  const MethodResult right = success(Map{{"username", "demo"}, {"password", "demo123"}});
  const MethodResult wrong = success(Map{{"username", "demo"}, {"password", "demo124"}});
  // Replies are used in order and asked is how often the case must reach the UI. Basic "retried"
  // gives wrong, then right: two requests and the files page. Digest "retried" gives wrong, then
  // cancels: two requests and the sign-in page. A reply without a password ends like a cancel,
  // after one request.
  const struct {
    const char* scheme;
    const char* folder;
    std::vector<MethodResult> replies;
    const char* title;
    std::size_t asked;
  } cases[] = {
      {"basic", "right", {right}, "HR files - Tavrin HRMS", 1},
      {"digest", "right", {right}, "HR files - Tavrin HRMS", 1},
      {"basic", "cancelled", {success()}, "Sign in required - Tavrin HRMS", 1},
      {"digest", "cancelled", {success()}, "Sign in required - Tavrin HRMS", 1},
      {"basic", "failed", {MethodResult::error("no-window")}, "Sign in required - Tavrin HRMS", 1},
      {"basic",
       "malformed",
       {success(Map{{"username", "demo"}})},
       "Sign in required - Tavrin HRMS",
       1},
      {"basic", "retried", {wrong, right}, "HR files - Tavrin HRMS", 2},
      {"digest", "retried", {wrong, success()}, "Sign in required - Tavrin HRMS", 2},
  };
  // A running total, because one double records the calls of the whole loop: 1 after the first
  // case, 6 after the malformed one, then 8 and 10.
  std::size_t asked = 0;
  for (const auto& c : cases) {
    const std::string what = std::string(c.scheme) + " " + c.folder;
    ui.answerWith(ui_method::kAuthenticate, c.replies);
    const std::string path = std::string("/tavrin/secure/") + c.scheme + "/" + c.folder + "/";
    const std::size_t mark = view->events().size();
    EXPECT_TRUE(view->load(shared->portal.url(path))) << what;
    // The final title shows that the sign-in is over, so the calls can be counted without waiting
    // and a surplus request would be noticed.
    EXPECT_TRUE(view->events().waitFor(
        event::kTitleChanged, [&](const Value& v) { return v == Value(c.title); }, mark))
        << what;
    asked += c.asked;
    const auto calls = ui.calls(ui_method::kAuthenticate);
    ASSERT_EQ(calls.size(), asked) << what;
    EXPECT_TRUE(
        hasFields(calls.back(), Map{{"textureId", view->textureId()},
                                    {"url", shared->portal.url(path)},
                                    {"origin", shared->portal.origin()},
                                    {"scheme", c.scheme},
                                    {"realm", std::string("Tavrin HR files (") + c.folder + ")"},
                                    {"isProxy", false},
                                    // the portal asked before, within minutes
                                    {"offerSuppression", asked > 1}}))
        << calls.back();
  }
}

// Waits for exactly this title among the events from number from onwards; false when it does not
// come.
bool titled(View& view, const std::string& title, std::size_t from) {
  return view.events()
      .waitFor(
          event::kTitleChanged, [&](const Value& v) { return v == Value(title); }, from)
      .has_value();
}

// Returns a reference, so an absent key needs an object that outlives the call: the static empty
// value. A comparison with it then fails as a normal expectation instead of reading through a null
// pointer.
const Value& field(const Value& arguments, const char* key) {
  static const Value missing;
  const Value* value = arguments.asMap().find(key);
  return value ? *value : missing;
}

// A realm is the server's own text: only the main frame's documents and the portal's own
// requests may put it before the user; anything else fails as if the user had cancelled.
TEST(HostHttpAuth, OnlyDocumentsAndThePortalsOwnRequestsAskToSignIn) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  BrowserUiDouble ui(shared->harness->ui());
  // An empty success counts as a cancel, so a request that does reach the UI ends at once and the
  // page can settle.
  ui.answerWith(ui_method::kAuthenticate, {success()});
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);

  // Another site's image and frame behind sign-in.
  std::size_t mark = view->events().size();
  ASSERT_TRUE(
      view->ok(method::kLoadUrl, shared->pages.url("/sign_in.html?images=1&frame", "localhost")));
  // Both the image and the frame must have come to an end before the empty call list below means
  // anything.
  EXPECT_TRUE(titled(*view, "settled 2 of 2", mark));
  EXPECT_TRUE(ui.calls(ui_method::kAuthenticate).empty());

  // That site's document, and an image of the portal.
  const struct {
    std::string url;
    std::string origin;
    const char* title;
  } asking[] = {
      {shared->pages.url("/sign-in/page/", "localhost"), shared->pages.origin("localhost"),
       "Sign in required"},
      {shared->pages.url("/sign_in.html?images=1"), shared->pages.origin(), "settled 1 of 1"},
  };
  std::size_t asked = 0;
  for (const auto& c : asking) {
    mark = view->events().size();
    ASSERT_TRUE(view->ok(method::kLoadUrl, c.url));
    EXPECT_TRUE(titled(*view, c.title, mark)) << c.url;
    // The count covers both cases, so it must be 1 and then 2; the equality check also catches a
    // request too many.
    const auto calls = ui.waitForCalls(ui_method::kAuthenticate, ++asked);
    ASSERT_EQ(calls.size(), asked) << c.url;
    EXPECT_EQ(field(calls.back(), "origin"), Value(c.origin));
  }
}

TEST(HostHttpAuth, ChallengesWaitInAShortLineAndASiteCanBeStopped) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  // Declared before the double, and so destroyed after it, because its handler refers to these
  // three.
  std::mutex heldMutex;
  std::condition_variable heldChanged;
  std::vector<BrowserUiDouble::Respond> held;
  BrowserUiDouble ui(shared->harness->ui());
  // Keeps the responder instead of using it, which leaves the challenge open until the test
  // decides. The lock guards the list between the handler and the test body.
  ui.answer(ui_method::kAuthenticate, [&](const Value&, BrowserUiDouble::Respond respond) {
    std::lock_guard lock(heldMutex);
    held.push_back(std::move(respond));
    heldChanged.notify_all();
  });
  // Waits until request i has arrived, then answers it. The assertion leaves just this lambda when
  // it fails, not the test.
  auto answerHeld = [&](std::size_t i, MethodResult result) {
    std::unique_lock lock(heldMutex);
    ASSERT_TRUE(heldChanged.wait_for(lock, kWait, [&] { return held.size() > i; }));
    held[i](std::move(result));
  };
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);

  // Eight images of the portal, each behind a realm of its own: one is asked, three wait, and
  // the rest fail at once.
  std::size_t mark = view->events().size();
  ASSERT_TRUE(view->ok(method::kLoadUrl, shared->pages.url("/sign_in.html?images=8")));
  // Of eight challenges one is with the UI and three wait, which leaves 8 - 1 - 3 = 4 settled
  // while nothing has been answered.
  EXPECT_TRUE(titled(*view, "settled 4 of 8", mark));
  auto calls = ui.waitForCalls(ui_method::kAuthenticate, 1);
  ASSERT_EQ(calls.size(), 1u) << "one at a time";
  EXPECT_EQ(field(calls[0], "offerSuppression"), Value(false));

  // The site asks again: the user may stop it, and its waiting challenges go unasked.
  answerHeld(0, success());
  calls = ui.waitForCalls(ui_method::kAuthenticate, 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(field(calls[1], "offerSuppression"), Value(true));
  // The cancel before this brought the settled count to 5. Stopping the site settles the open
  // challenge and the two still waiting, so the page reaches 8 with no third request.
  answerHeld(1, success(Map{{"suppress", true}}));
  EXPECT_TRUE(titled(*view, "settled 8 of 8", mark));

  // Stopped for the view, the site's next documents included.
  mark = view->events().size();
  ASSERT_TRUE(view->ok(method::kLoadUrl, shared->pages.url("/sign-in/page/")));
  // The title comes first: once the document has failed, a further request would already show in
  // the count, which must still be 2.
  EXPECT_TRUE(titled(*view, "Sign in required", mark));
  EXPECT_EQ(ui.calls(ui_method::kAuthenticate).size(), 2u);
}

// Builds the arguments of one drag event, taking the position from the element's x and y pair in
// the layout. The element must be in the layout.
Value drag(const char* type, const Json& layout, const char* element, List files) {
  return Value(Map{{"type", type},
                   {"x", layout[element][0].get<double>()},
                   {"y", layout[element][1].get<double>()},
                   {"files", std::move(files)},
                   {"modifiers", 0}});
}

TEST(HostDrag, DroppedFilesReachTheDropZoneAndAFileInput) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  Files files;
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  const Json layout = loadWithLayout(*view, shared->portal.url("/tavrin/dropzone.php"));
  // Checked before use, since looking up a missing key in a const Json is not allowed.
  ASSERT_TRUE(layout.contains("zone") && layout.contains("dropped-input"));
  // photo.png is offered twice, by bare name and by full path. The relative one is dropped, so the
  // page must see it once.
  const List offered{files.contract, "photo.png", files.missing, files.folder, files.photo};

  std::size_t mark = view->events().size();
  for (const char* type : {"enter", "over", "over", "drop"}) {
    EXPECT_TRUE(view->ok(method::kDragEvent, drag(type, layout, "zone", offered))) << type;
  }
  auto report = pageReport(*view, "dropped", mark);
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["dropped"],
            (Json{{{"name", "contract.pdf"}, {"size", 15}}, {{"name", "photo.png"}, {"size", 3}}}));

  mark = view->events().size();
  for (const char* type : {"enter", "over", "drop"}) {
    view->ok(method::kDragEvent, drag(type, layout, "dropped-input", List{files.photo}));
  }
  report = pageReport(*view, "input", mark);
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["input"], (Json{{{"name", "photo.png"}, {"size", 3}}}));

  // Leaving, and a drop of nothing usable, end the drag without a drop.
  for (const List& dropped : {List{}, List{files.missing, "relative.pdf"}}) {
    // The enter offers usable files but the drop does not. The drop's own list decides, so the
    // page is told that the drag left.
    mark = view->events().size();
    view->ok(method::kDragEvent, drag("enter", layout, "zone", offered));
    view->ok(method::kDragEvent, drag("drop", layout, "zone", dropped));
    EXPECT_TRUE(pageReport(*view, "left", mark)) << Value(dropped);
  }
  mark = view->events().size();
  // The earlier drags have ended, so this one starts with an over and no enter, and must still be
  // able to leave.
  view->ok(method::kDragEvent, drag("over", layout, "zone", offered));
  view->ok(method::kDragEvent, drag("leave", layout, "zone", {}));
  EXPECT_TRUE(pageReport(*view, "left", mark));
  // Goes through the view's whole log, not just the part since the mark, so an empty drop reported
  // late by an earlier step is found too.
  for (const Value& e : view->events().snapshot()) {
    const Value* type = e.asMap().find("type");
    if (*type != Value(event::kWebMessageReceived)) continue;
    const Json message = Json::parse(e.asMap().find("value")->asString());
    if (message.contains("dropped")) {
      EXPECT_NE(message["dropped"], Json::array());
    }
  }

  // Arguments of the wrong shape are refused as a whole: no map, no type, an unknown type, text
  // for x, files that are no list, and a list with a number in it. This is stricter than the
  // chooser, which skips a number among the paths, and differs from an unusable path, which ends
  // the drag.
  const Value malformed[] = {
      Value("enter"),
      Value(Map{{"x", 1.0}, {"y", 1.0}}),
      Value(Map{{"type", "hover"}, {"x", 1.0}, {"y", 1.0}}),
      Value(Map{{"type", "over"}, {"x", "1"}, {"y", 1.0}}),
      Value(Map{{"type", "drop"}, {"x", 1.0}, {"y", 1.0}, {"files", files.contract}}),
      Value(Map{{"type", "drop"}, {"x", 1.0}, {"y", 1.0}, {"files", List{files.contract, 3}}}),
  };
  for (const Value& arguments : malformed) {
    const MethodResult result = view->call(method::kDragEvent, arguments);
    EXPECT_EQ(result.errorCode, protocol::error_code::kBadArguments) << arguments;
  }
}

}  // namespace
}  // namespace webview_test
