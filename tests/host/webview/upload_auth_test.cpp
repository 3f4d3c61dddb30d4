// File inputs, HTTP sign-in and files dropped from the desktop, with a stand-in for the UI's
// browser UI channel.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "browser_ui_double.h"
#include "page_views.h"
#include "protocol/browser_ui_protocol.h"
#include "shared_browser.h"

namespace webview_test {
namespace {

namespace ui_method = protocol::browser_ui::method;

// Files for the UI to choose or drop, and things that are not files.
struct Files {
  TempDir dir;
  std::string contract = dir.path() + "/contract.pdf";
  std::string photo = dir.path() + "/photo.png";
  std::string folder = dir.path() + "/folder";
  std::string missing = dir.path() + "/missing.pdf";

  Files() {
    std::ofstream(contract) << "%PDF-1.4 signed";  // 15 bytes
    std::ofstream(photo) << "PNG";
    std::filesystem::create_directory(folder);
  }
};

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
  ui.answerWith(ui_method::kChooseFiles, {success(offered)});
  std::size_t mark = view->events().size();
  clickOn(*view, layout, "single");
  auto changed = pageReport(*view, "changed", mark);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, (Json{{"changed", "single"},
                            {"files", Json::array({Json::array({"contract.pdf", 15})})}}));

  mark = view->events().size();
  clickOn(*view, layout, "many");
  changed = pageReport(*view, "changed", mark);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, (Json{{"changed", "many"},
                            {"files", Json::array({Json::array({"contract.pdf", 15}),
                                                   Json::array({"photo.png", 3})})}}));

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
    std::unique_ptr<BrowserUiDouble> ui;
    if (c.reply) {
      ui = std::make_unique<BrowserUiDouble>(shared->harness->ui());
      ui->answerWith(ui_method::kChooseFiles, {*c.reply});
    }
    clickOn(*view, layout, "single");
    if (ui) {
      EXPECT_EQ(ui->waitForCalls(ui_method::kChooseFiles, 1).size(), 1u) << c.what;
    }
    // The report comes after anything the choice would have done to the input.
    const std::size_t mark = view->events().size();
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
  const MethodResult right = success(Map{{"username", "demo"}, {"password", "demo123"}});
  const MethodResult wrong = success(Map{{"username", "demo"}, {"password", "demo124"}});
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
  std::size_t asked = 0;
  for (const auto& c : cases) {
    const std::string what = std::string(c.scheme) + " " + c.folder;
    ui.answerWith(ui_method::kAuthenticate, c.replies);
    const std::string path = std::string("/tavrin/secure/") + c.scheme + "/" + c.folder + "/";
    const std::size_t mark = view->events().size();
    EXPECT_TRUE(view->load(shared->portal.url(path))) << what;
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
                                    {"isProxy", false}}))
        << calls.back();
  }
}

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
  ASSERT_TRUE(layout.contains("zone") && layout.contains("dropped-input"));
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
    mark = view->events().size();
    view->ok(method::kDragEvent, drag("enter", layout, "zone", offered));
    view->ok(method::kDragEvent, drag("drop", layout, "zone", dropped));
    EXPECT_TRUE(pageReport(*view, "left", mark)) << Value(dropped);
  }
  mark = view->events().size();
  view->ok(method::kDragEvent, drag("over", layout, "zone", offered));
  view->ok(method::kDragEvent, drag("leave", layout, "zone", {}));
  EXPECT_TRUE(pageReport(*view, "left", mark));
  for (const Value& e : view->events().snapshot()) {
    const Value* type = e.asMap().find("type");
    if (*type != Value(event::kWebMessageReceived)) continue;
    const Json message = Json::parse(e.asMap().find("value")->asString());
    if (message.contains("dropped")) {
      EXPECT_NE(message["dropped"], Json::array());
    }
  }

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
