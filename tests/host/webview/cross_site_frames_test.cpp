// Frames of another site: the browser runs them as targets of their own, which the host attaches
// to and prepares like the page, so that their questions come to the UI and the desktop's
// powers stay the main frame's.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "browser_ui_double.h"
#include "page_views.h"
#include "protocol/browser_ui_protocol.h"
#include "shared_browser.h"

namespace webview_test {
namespace {

namespace ui_method = protocol::browser_ui::method;

TEST(HostCrossSiteFrames, AFramesQuestionsComeToTheUiAndItsPowersStayTheMainFrames) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  TempDir folder;
  host::HostOptions options = testHostOptions({shared->pages.origin()});
  options.printDirectory = folder.path() + "/printouts";
  options.downloadDirectory = folder.path() + "/Downloads";
  HostHarness harness(std::move(options));
  BrowserUiDouble ui(harness.ui());
  ui.answerWith(ui_method::kScriptDialog, {success(Map{{"accept", true}})});
  ui.answerWith(ui_method::kOpenExternal, {success(false)});
  ui.answerWith(ui_method::kOpenPrintout, {success()});
  ui.answerWith(ui_method::kAuthenticate, {success()});
  ui.answerWith(ui_method::kDownloadStarted, {success()});
  const std::string chosen = folder.path() + "/leave-form.pdf";
  std::ofstream(chosen) << "%PDF-1.4";
  ui.answerWith(ui_method::kChooseFiles, {success(List{chosen})});
  ui.answerWith(ui_method::kDownloadFinished, {success()});
  auto view = openSizedView(harness);
  ASSERT_TRUE(view);
  auto pageSays = [&](const Json& expected, std::size_t from) {
    return view->events()
        .waitForMessage([&](const Json& m) { return m == expected; }, from)
        .has_value();
  };

  std::size_t mark = view->events().size();
  const std::string frame = shared->pages.url("/framed_powers.html", "localhost");
  ASSERT_TRUE(view->load(shared->pages.url("/frames.html?frame=" + frame)));
  const auto reported =
      view->events().waitForMessage([](const Json& m) { return m.contains("frameLayout"); }, mark);
  ASSERT_TRUE(reported);
  const Json layout = (*reported)["frameLayout"];
  // The unasked write and the picture behind a sign-in: the frame hears back, the UI nothing.
  EXPECT_TRUE(
      view->events().waitForMessage([](const Json& m) { return m.contains("written"); }, mark));
  EXPECT_TRUE(pageSays({{"picture", "failed"}}, mark));

  // Its dialog is the app's.
  mark = view->events().size();
  clickOn(*view, layout, "alert");
  const auto asked = ui.waitForCalls(ui_method::kScriptDialog, 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(hasFields(asked[0], Map{{"textureId", view->textureId()},
                                      {"type", "alert"},
                                      {"message", "From the frame"},
                                      {"url", frame},
                                      {"offerSuppression", false}}))
      << asked[0];
  EXPECT_TRUE(pageSays({{"frameAlert", "closed"}}, mark));

  // Its mail link is asked about as the page's are.
  clickOn(*view, layout, "mail");
  const auto offered = ui.waitForCalls(ui_method::kOpenExternal, 1);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_TRUE(hasFields(
      offered[0], Map{{"textureId", view->textureId()}, {"url", "mailto:payroll@tavrin.example"}}))
      << offered[0];

  // Its window onto its own site goes where any page's would: offered to the desktop's browser.
  clickOn(*view, layout, "window");
  const auto offeredWindow = ui.waitForCalls(ui_method::kOpenExternal, 2);
  ASSERT_EQ(offeredWindow.size(), 2u);
  EXPECT_TRUE(
      hasFields(offeredWindow[1], Map{{"textureId", view->textureId()},
                                      {"url", shared->pages.url("/page_a.html", "localhost")}}))
      << offeredWindow[1];

  // Its file input gets what the user chose.
  mark = view->events().size();
  clickOn(*view, layout, "file");
  EXPECT_TRUE(pageSays({{"chosen", {"leave-form.pdf"}}}, mark));

  // Its download is the view's, in the download folder.
  clickOn(*view, layout, "download");
  const auto started = ui.waitForCalls(ui_method::kDownloadStarted, 1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(*started[0].asMap().find("textureId"), Value(view->textureId()));
  EXPECT_EQ(*started[0].asMap().find("fileName"), Value("framed.html"));
  const auto finished = ui.waitForCalls(ui_method::kDownloadFinished, 1);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(*finished[0].asMap().find("path"), Value(folder.path() + "/Downloads/framed.html"));

  // Printing and copying, even on the user's click, are not a frame's.
  mark = view->events().size();
  clickOn(*view, layout, "print");
  EXPECT_TRUE(pageSays({{"framePrinted", true}}, mark));
  clickOn(*view, layout, "copy");
  EXPECT_TRUE(
      view->events().waitForMessage([](const Json& m) { return m.contains("frameCopied"); }, mark));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(ui.calls(ui_method::kOpenPrintout).empty());
  EXPECT_TRUE(ui.calls(ui_method::kClipboardWrite).empty());
  EXPECT_TRUE(ui.calls(ui_method::kAuthenticate).empty());
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/printouts") &&
               !std::filesystem::is_empty(folder.path() + "/printouts"));
}

}  // namespace
}  // namespace webview_test
