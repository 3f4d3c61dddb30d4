// Script dialogs and new windows, answered by a stand-in for the UI's browser UI channel.

#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "browser_ui_double.h"
#include "page_views.h"
#include "protocol/browser_ui_protocol.h"
#include "shared_browser.h"

namespace webview_test {
namespace {

namespace ui_method = protocol::browser_ui::method;

bool pageSays(View& view, const Json& expected, std::size_t from) {
  return view.events()
      .waitForMessage([&](const Json& m) { return m == expected; }, from)
      .has_value();
}

TEST(HostScriptDialogs, ThePageGetsTheUisAnswer) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  BrowserUiDouble ui(shared->harness->ui());
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  const std::string url = shared->pages.url("/dialogs.html");
  const Map confirmAsked{{"type", "confirm"}, {"message", "Withdraw the request?"}};
  const Map promptAsked{
      {"type", "prompt"}, {"message", "Name on the request:"}, {"defaultPrompt", "Demo User"}};
  const struct {
    const char* button;
    MethodResult reply;
    Json pageSees;
    Map asked;
  } cases[] = {
      {"alert",
       success(Map{{"accept", true}}),
       {{"alert", "closed"}},
       Map{{"type", "alert"}, {"message", "Saved."}}},
      {"confirm", success(Map{{"accept", true}}), {{"confirm", true}}, confirmAsked},
      {"confirm", success(Map{{"accept", false}}), {{"confirm", false}}, confirmAsked},
      {"prompt",
       success(Map{{"accept", true}, {"promptText", "Ada <Lovelace>"}}),
       {{"prompt", "Ada <Lovelace>"}},
       promptAsked},
      {"prompt", success(Map{{"accept", true}, {"promptText", ""}}), {{"prompt", ""}}, promptAsked},
      {"prompt",
       success(Map{{"accept", false}, {"promptText", "typed, then cancelled"}}),
       {{"prompt", nullptr}},
       promptAsked},
  };
  std::size_t asked = 0;
  for (const auto& c : cases) {
    ui.answerWith(ui_method::kScriptDialog, {c.reply});
    // Each case on a new document: no dialog before it to make it look like a loop.
    const Json layout = loadWithLayout(*view, url);
    const std::size_t mark = view->events().size();
    clickOn(*view, layout, c.button);
    EXPECT_TRUE(pageSays(*view, c.pageSees, mark)) << c.pageSees;
    const auto calls = ui.waitForCalls(ui_method::kScriptDialog, ++asked);
    ASSERT_EQ(calls.size(), asked);
    Map expected = c.asked;
    expected.set("textureId", view->textureId());
    expected.set("url", url);
    expected.set("offerSuppression", false);
    EXPECT_TRUE(hasFields(calls.back(), expected)) << calls.back();
  }
}

// Whatever goes wrong on the UI's side, the page is answered and goes on.
TEST(HostScriptDialogs, NoUsableAnswerCountsAsCancel) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  const struct {
    const char* what;
    std::optional<MethodResult> reply;  // nullopt: no handler on the channel at all
  } cases[] = {
      {"no UI", std::nullopt},
      {"UI without the method", MethodResult::notImplemented()},
      {"error", MethodResult::error("dialog-failed", "no window")},
      {"null", success()},
      {"not a map", success("yes")},
      {"accept not a bool", success(Map{{"accept", "true"}})},
      {"prompt text not text", success(Map{{"accept", true}, {"promptText", 5}})},
  };
  for (const auto& c : cases) {
    std::unique_ptr<BrowserUiDouble> ui;
    if (c.reply) {
      ui = std::make_unique<BrowserUiDouble>(shared->harness->ui());
      if (c.reply->kind != MethodResult::Kind::NotImplemented) {
        ui->answerWith(protocol::browser_ui::method::kScriptDialog, {*c.reply});
      }
    }
    const Json layout = loadWithLayout(*view, shared->pages.url("/dialogs.html"));
    for (const auto& [button, pageSees] : {std::pair{"confirm", Json{{"confirm", false}}},
                                           std::pair{"prompt", Json{{"prompt", nullptr}}},
                                           std::pair{"alert", Json{{"alert", "closed"}}}}) {
      const std::size_t mark = view->events().size();
      clickOn(*view, layout, button);
      EXPECT_TRUE(pageSays(*view, pageSees, mark)) << c.what << ", " << button;
    }
    if (ui) {
      EXPECT_EQ(ui->calls(ui_method::kScriptDialog).size(), 3u) << c.what;
    }
  }
}

TEST(HostScriptDialogs, APageInADialogLoopCanBeSilencedUntilItsNextDocument) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  BrowserUiDouble ui(shared->harness->ui());
  ui.answerWith(ui_method::kScriptDialog,
                {success(Map{{"accept", true}}), success(Map{{"accept", true}, {"suppress", true}}),
                 success(Map{{"accept", true}})});
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  const std::string url = shared->pages.url("/dialogs.html");
  Json layout = loadWithLayout(*view, url);

  // Four alerts in a row: the second one is offered to be the last asked.
  std::size_t mark = view->events().size();
  clickOn(*view, layout, "loop");
  EXPECT_TRUE(pageSays(*view, {{"loop", "done"}}, mark));
  auto calls = ui.calls(ui_method::kScriptDialog);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(*calls[0].asMap().find("offerSuppression"), Value(false));
  EXPECT_EQ(*calls[1].asMap().find("offerSuppression"), Value(true));

  // The rest of this document's dialogs are answered without asking: nothing confirmed, nothing
  // typed.
  for (const auto& [button, pageSees] : {std::pair{"confirm", Json{{"confirm", false}}},
                                         std::pair{"prompt", Json{{"prompt", nullptr}}}}) {
    mark = view->events().size();
    clickOn(*view, layout, button);
    EXPECT_TRUE(pageSays(*view, pageSees, mark)) << button;
  }
  EXPECT_EQ(ui.calls(ui_method::kScriptDialog).size(), 2u);

  // A new document asks again, without the offer.
  layout = loadWithLayout(*view, url);
  mark = view->events().size();
  clickOn(*view, layout, "confirm");
  EXPECT_TRUE(pageSays(*view, {{"confirm", true}}, mark));
  calls = ui.calls(ui_method::kScriptDialog);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(*calls[2].asMap().find("offerSuppression"), Value(false));
}

TEST(HostScriptDialogs, LeavingAGuardedPageIsTheUsersChoice) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  BrowserUiDouble ui(shared->harness->ui());
  ui.answerWith(ui_method::kScriptDialog, {success(Map{{"accept", false}})});
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  const Json layout = loadWithLayout(*view, shared->pages.url("/dialogs.html"));
  const Value pageB(shared->pages.url("/page_b.html"));
  std::size_t mark = view->events().size();
  clickOn(*view, layout, "guard");
  ASSERT_TRUE(pageSays(*view, {{"guarded", true}}, mark));

  // Stay: the UI was asked about leaving, and the page still answers its buttons.
  mark = view->events().size();
  clickOn(*view, layout, "leave");
  auto calls = ui.waitForCalls(ui_method::kScriptDialog, 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(*calls[0].asMap().find("type"), Value("beforeunload"));
  ui.answerWith(ui_method::kScriptDialog, {success(Map{{"accept", true}})});
  clickOn(*view, layout, "alert");
  EXPECT_TRUE(pageSays(*view, {{"alert", "closed"}}, mark));
  EXPECT_FALSE(view->events().waitFor(
      event::kUrlChanged, [&](const Value& v) { return v == pageB; }, mark,
      std::chrono::milliseconds(0)));

  // Leave.
  mark = view->events().size();
  clickOn(*view, layout, "leave");
  EXPECT_TRUE(view->events().waitFor(
      event::kUrlChanged, [&](const Value& v) { return v == pageB; }, mark));
  calls = ui.calls(ui_method::kScriptDialog);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(*calls[2].asMap().find("type"), Value("beforeunload"));
}

// A dialog waits on the UI while its browser dies, or while the host goes down: neither waits
// for the answer, and an answer that comes afterwards reaches nothing.
TEST(HostScriptDialogs, AnswersThatComeTooLateGoNowhere) {
  HostHarness harness(testHostOptions({}));
  std::mutex heldMutex;
  std::vector<BrowserUiDouble::Respond> held;
  BrowserUiDouble ui(harness.ui());
  ui.answer(ui_method::kScriptDialog, [&](const Value&, BrowserUiDouble::Respond respond) {
    std::lock_guard lock(heldMutex);
    held.push_back(std::move(respond));
  });
  auto answerHeld = [&](std::size_t i, MethodResult result) {
    std::lock_guard lock(heldMutex);
    held.at(i)(std::move(result));
  };

  auto view = harness.openView();
  ASSERT_TRUE(view);
  view->ok(method::kLoadUrl,
           "data:text/html,<script>document.title='confirmed:'+confirm('again?')</script>");
  ASSERT_EQ(ui.waitForCalls(ui_method::kScriptDialog, 1).size(), 1u);
  const int pid = harness.webviewHost()->browserPid();
  ASSERT_EQ(kill(pid, SIGKILL), 0);

  // The view comes back on a fresh browser and its page asks afresh; only that answer counts.
  auto calls = ui.waitForCalls(ui_method::kScriptDialog, 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(harness.webviewHost()->browserPid(), pid);
  EXPECT_EQ(*calls[1].asMap().find("offerSuppression"), Value(false));
  answerHeld(0, success(Map{{"accept", false}}));
  answerHeld(1, success(Map{{"accept", true}}));
  EXPECT_TRUE(view->events().waitFor(event::kTitleChanged,
                                     [](const Value& v) { return v == Value("confirmed:true"); }));
  for (const Value& message : view->events().snapshot()) {
    EXPECT_NE(message.asMap().find("value") ? *message.asMap().find("value") : Value(),
              Value("confirmed:false"))
        << "the dead page's answer reached the new one";
  }

  // The host goes down with a dialog open.
  view->ok(method::kLoadUrl, "data:text/html,<script>alert('waiting')</script>");
  ASSERT_EQ(ui.waitForCalls(ui_method::kScriptDialog, 3).size(), 3u);
  harness.destroyHost();
  EXPECT_EQ(processesWithArgument(harness.profileDir()), std::vector<int>{});
  answerHeld(2, success(Map{{"accept", true}}));
}

TEST(HostNewWindows, OwnOriginOpensInPlaceOtherOriginsGoToTheDesktopBrowser) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  BrowserUiDouble ui(shared->harness->ui());
  ui.answerWith(ui_method::kOpenExternal, {success(true)});
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  const std::string page = shared->portal.url("/tavrin/windows.php");
  const std::string partner =
      "https://127.0.0.1:" + std::to_string(shared->portal.port()) + "/tavrin/static.php";
  Json layout = loadWithLayout(*view, page);

  // A link and a script, each onto the partner site: offered to the desktop's browser.
  const struct {
    const char* element;
    std::string url;
  } external[] = {{"other-site", partner}, {"open-other", partner + "?from=script"}};
  std::size_t asked = 0;
  for (const auto& c : external) {
    clickOn(*view, layout, c.element);
    const auto calls = ui.waitForCalls(ui_method::kOpenExternal, ++asked);
    ASSERT_EQ(calls.size(), asked) << c.element;
    EXPECT_TRUE(hasFields(calls.back(), Map{{"textureId", view->textureId()}, {"url", c.url}}))
        << calls.back();
  }

  // The view stayed: the next page it shows is its own origin's, opened in place.
  const std::size_t mark = view->events().size();
  clickOn(*view, layout, "same-site");
  const auto next = view->events().waitFor(event::kUrlChanged, {}, mark);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, Value(shared->portal.url("/tavrin/static.php")));
  EXPECT_EQ(ui.calls(ui_method::kOpenExternal).size(), 2u);
}

}  // namespace
}  // namespace webview_test
