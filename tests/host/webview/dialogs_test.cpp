// Script dialogs and new windows, answered by a stand-in for the UI's browser UI channel.

#include <signal.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "browser_ui_double.h"
#include "host/webview/printouts.h"
#include "host/webview/window_policy.h"
#include "page_views.h"
#include "protocol/browser_ui_protocol.h"
#include "shared_browser.h"
#include "test_frame_source.h"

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
    // Each case on a new document of the same site: from the second on, the site asked a moment
    // ago, and the offer to stop it stays.
    const Json layout = loadWithLayout(*view, url);
    const std::size_t mark = view->events().size();
    clickOn(*view, layout, c.button);
    EXPECT_TRUE(pageSays(*view, c.pageSees, mark)) << c.pageSees;
    const auto calls = ui.waitForCalls(ui_method::kScriptDialog, ++asked);
    ASSERT_EQ(calls.size(), asked);
    Map expected = c.asked;
    expected.set("textureId", view->textureId());
    expected.set("url", url);
    expected.set("offerSuppression", asked > 1);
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

TEST(HostScriptDialogs, ASiteInADialogLoopCanBeSilencedAcrossReloads) {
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

  // The rest of the site's dialogs are answered without asking, after a reload too: nothing
  // confirmed, nothing typed.
  mark = view->events().size();
  ASSERT_TRUE(view->ok(method::kReload));
  layout = waitForLayout(*view, mark);
  for (const auto& [button, pageSees] : {std::pair{"confirm", Json{{"confirm", false}}},
                                         std::pair{"prompt", Json{{"prompt", nullptr}}}}) {
    mark = view->events().size();
    clickOn(*view, layout, button);
    EXPECT_TRUE(pageSays(*view, pageSees, mark)) << button;
  }
  EXPECT_EQ(ui.calls(ui_method::kScriptDialog).size(), 2u);

  // Another site asks, without the offer (it cannot post: the page's layout is the same).
  ASSERT_TRUE(view->load(shared->pages.url("/dialogs.html", "localhost")));
  clickOn(*view, layout, "confirm");
  calls = ui.waitForCalls(ui_method::kScriptDialog, 3);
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
  // Before the host: its calls may still reach the answer below until the host is gone.
  std::mutex heldMutex;
  std::vector<BrowserUiDouble::Respond> held;
  HostHarness harness(testHostOptions({}));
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

// A window onto the portal is a view of its own beside its opener, which keeps what was typed;
// the two talk as pages in a browser do, and the window's close ends its view.
TEST(HostNewWindows, AWindowOfThePortalIsAViewOfItsOwnBesideItsOpener) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  BrowserUiDouble ui(shared->harness->ui());
  ui.answerWith(ui_method::kWindowOpened, {success()});
  ui.answerWith(ui_method::kWindowClosed, {success()});
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  const Json layout = loadWithLayout(*view, shared->pages.url("/windows.html"));
  // Keys that come before a new document is presented on a display are dropped.
  if (displaySourceRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::size_t mark = view->events().size();
  clickOn(*view, layout, "field");
  // With the display source the click (XTEST) and the keys (DevTools) travel different ways.
  ASSERT_TRUE(pageSays(*view, {{"focused", true}}, mark));
  view->type("Ada");
  ASSERT_TRUE(pageSays(*view, {{"typed", "Ada"}}, mark));

  mark = view->events().size();
  clickOn(*view, layout, "open-popup");
  ASSERT_TRUE(pageSays(*view, {{"opened", true}}, mark));
  auto opened = ui.waitForCalls(ui_method::kWindowOpened, 1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(hasFields(opened[0], Map{{"textureId", Value(openedTexture(opened[0]))},
                                       {"openerTextureId", view->textureId()},
                                       {"url", shared->pages.url("/popup.html")},
                                       {"width", 420},
                                       {"height", 300},
                                       {"left", 40},
                                       {"top", 50}}))
      << opened[0];
  View window(shared->harness->ui(), openedTexture(opened[0]));
  ASSERT_NE(window.textureId(), view->textureId());
  ASSERT_TRUE(window.ok(method::kSetSize, List{420.0, 300.0, 1.0}));
  const Json windowLayout = waitForLayout(window, 0);
  EXPECT_TRUE(pageSays(window, {{"hasOpener", true}}, 0));
  EXPECT_TRUE(window.events().waitFor(event::kTitleChanged,
                                      [](const Value& v) { return v == Value("Chooser window"); }));

  // postMessage both ways.
  mark = view->events().size();
  clickOn(window, windowLayout, "message");
  EXPECT_TRUE(pageSays(*view, {{"fromWindow", "hello opener"}}, mark));
  const std::size_t windowMark = window.events().size();
  clickOn(*view, layout, "tell-popup");
  EXPECT_TRUE(pageSays(window, {{"fromOpener", "hello window"}}, windowMark));

  // The window calls its opener and closes itself; the opener kept what was typed.
  mark = view->events().size();
  clickOn(window, windowLayout, "choose");
  EXPECT_TRUE(pageSays(*view, {{"chosen", "Engineering"}, {"kept", "Ada"}}, mark));
  const auto closed = ui.waitForCalls(ui_method::kWindowClosed, 1);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_TRUE(hasFields(closed[0], Map{{"textureId", window.textureId()}})) << closed[0];
  EXPECT_NE(window.call(method::kReload).kind, MethodResult::Kind::Success);

  // A target="_blank" link opens one too, beside its opener, which stays in sight; the user's
  // close (no "Leave site?" here) ends it.
  const std::size_t beforeLink = view->events().size();
  clickOn(*view, layout, "link-popup");
  opened = ui.waitForCalls(ui_method::kWindowOpened, 2);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(hasFields(opened[1], Map{{"textureId", Value(openedTexture(opened[1]))},
                                       {"openerTextureId", view->textureId()},
                                       {"url", shared->pages.url("/popup.html")},
                                       {"width", Value()},
                                       {"height", Value()},
                                       {"left", Value()},
                                       {"top", Value()}}))
      << opened[1];
  messaging::MethodChannel browserUi(shared->harness->ui(), protocol::browser_ui::kChannelName);
  std::promise<MethodResult> answered;
  browserUi.invokeMethod(ui_method::kCloseWindow,
                         Value(Map{{"textureId", openedTexture(opened[1])}}),
                         [&](MethodResult result) { answered.set_value(std::move(result)); });
  EXPECT_EQ(answered.get_future().get().kind, MethodResult::Kind::Success);
  const auto closedAgain = ui.waitForCalls(ui_method::kWindowClosed, 2);
  ASSERT_EQ(closedAgain.size(), 2u);
  EXPECT_TRUE(hasFields(closedAgain[1], Map{{"textureId", openedTexture(opened[1])}}));
  EXPECT_FALSE(view->events().waitForMessage([](const Json& m) { return m.contains("visibility"); },
                                             beforeLink, std::chrono::milliseconds(300)));
}

// A host of its own for a test of windows onto the page that opens them: the window count is the
// host's, and its windows go with it.
struct WindowsHost {
  explicit WindowsHost(SharedBrowser& shared)
      : harness(testHostOptions({shared.pages.origin()})), ui(harness.ui()) {
    ui.answerWith(ui_method::kWindowOpened, {success()});
    ui.answerWith(ui_method::kWindowClosed, {success()});
    view = openSizedView(harness);
    if (view) layout = loadWithLayout(*view, shared.pages.url("/windows.html"));
  }
  HostHarness harness;
  BrowserUiDouble ui;
  std::unique_ptr<View> view;
  Json layout;
};

// The user's close asks the window's page first, as a browser does; a window's own windows close
// with it.
TEST(HostNewWindows, AWindowAsksBeforeItClosesAndItsOwnWindowsCloseWithIt) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  WindowsHost host(*shared);
  ASSERT_TRUE(host.view);
  auto& [harness, ui, view, layout] = host;
  ui.answerWith(ui_method::kScriptDialog,
                {success(Map{{"accept", false}}), success(Map{{"accept", true}})});
  clickOn(*view, layout, "open-popup");
  auto opened = ui.waitForCalls(ui_method::kWindowOpened, 1);
  ASSERT_EQ(opened.size(), 1u);
  View window(harness.ui(), openedTexture(opened[0]));
  ASSERT_TRUE(window.ok(method::kSetSize, List{420.0, 300.0, 1.0}));
  const Json windowLayout = waitForLayout(window, 0);
  std::size_t mark = window.events().size();
  clickOn(window, windowLayout, "guard");
  ASSERT_TRUE(pageSays(window, {{"guarded", true}}, mark));
  clickOn(window, windowLayout, "open-nested");
  opened = ui.waitForCalls(ui_method::kWindowOpened, 2);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(*opened[1].asMap().find("openerTextureId"), Value(window.textureId()));

  messaging::MethodChannel browserUi(harness.ui(), protocol::browser_ui::kChannelName);
  auto closeWindow = [&] {
    browserUi.invokeMethod(ui_method::kCloseWindow, Value(Map{{"textureId", window.textureId()}}));
  };
  // "Stay": the window and the one it opened stay.
  closeWindow();
  auto asked = ui.waitForCalls(ui_method::kScriptDialog, 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(*asked[0].asMap().find("type"), Value("beforeunload"));
  EXPECT_EQ(*asked[0].asMap().find("textureId"), Value(window.textureId()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(ui.calls(ui_method::kWindowClosed).empty());
  // "Leave": both go, the one it opened first.
  closeWindow();
  const auto closed = ui.waitForCalls(ui_method::kWindowClosed, 2);
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(*closed[0].asMap().find("textureId"), Value(openedTexture(opened[1])));
  EXPECT_EQ(*closed[1].asMap().find("textureId"), Value(window.textureId()));
}

// A script-written window is shown too; windows onto other sites are offered to the desktop's
// browser instead; a page cannot open more than a handful.
TEST(HostNewWindows, WrittenWindowsOpenOtherSitesGoOutsideAndTheCountIsBounded) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  WindowsHost host(*shared);
  ASSERT_TRUE(host.view);
  auto& [harness, ui, view, layout] = host;
  ui.answerWith(ui_method::kOpenExternal, {success(false)});
  ui.answerWith(ui_method::kOpenPrintout, {success()});

  std::size_t mark = view->events().size();
  clickOn(*view, layout, "open-written");
  ASSERT_TRUE(pageSays(*view, {{"written", true}}, mark));
  const auto opened = ui.waitForCalls(ui_method::kWindowOpened, 1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(hasFields(opened[0], Map{{"textureId", Value(openedTexture(opened[0]))},
                                       {"openerTextureId", view->textureId()},
                                       {"url", "about:blank"},
                                       {"width", 500},
                                       {"height", 400},
                                       {"left", Value()},
                                       {"top", Value()}}))
      << opened[0];
  View written(harness.ui(), openedTexture(opened[0]));
  EXPECT_TRUE(written.events().waitFor(
      event::kTitleChanged, [](const Value& v) { return v == Value("Payslip December"); }));
  // Its print button prints the written window.
  ASSERT_TRUE(written.ok(method::kSetSize, List{500.0, 400.0, 1.0}));
  written.click(110, 115);
  const auto printed = ui.waitForCalls(ui_method::kOpenPrintout, 1);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(*printed[0].asMap().find("textureId"), Value(written.textureId()));
  // One printed as soon as it is written.
  clickOn(*view, layout, "open-written-print");
  const auto openedToPrint = ui.waitForCalls(ui_method::kWindowOpened, 2);
  ASSERT_EQ(openedToPrint.size(), 2u);
  const auto printedAtOnce = ui.waitForCalls(ui_method::kOpenPrintout, 2);
  ASSERT_EQ(printedAtOnce.size(), 2u);
  EXPECT_EQ(*printedAtOnce[1].asMap().find("textureId"), Value(openedTexture(openedToPrint[1])));

  const std::string foreign =
      "http://localhost:" + std::to_string(shared->pages.port()) + "/page_b.html";
  clickOn(*view, layout, "open-foreign");
  const auto offered = ui.waitForCalls(ui_method::kOpenExternal, 1);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_TRUE(hasFields(offered[0], Map{{"textureId", view->textureId()}, {"url", foreign}}))
      << offered[0];

  // Two are open; of as many more as the limit, those past it are closed at once.
  const std::size_t limit = host::kMaxAppWindows;
  for (std::size_t count = 1; count <= limit; ++count) {
    mark = view->events().size();
    clickOn(*view, layout, "open-another");
    ASSERT_TRUE(view->events().waitForMessage(
        [&](const Json& m) { return m.value("count", 0) == static_cast<int>(count); }, mark));
  }
  EXPECT_EQ(ui.waitForCalls(ui_method::kWindowOpened, limit).size(), limit);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ui.calls(ui_method::kWindowOpened).size(), limit);
  EXPECT_EQ(ui.calls(ui_method::kOpenExternal).size(), 1u);
}

// window.print() is the user's: not from a frame, not without a click, one printout per click,
// and a second within a minute only if the user agrees; the folder keeps the newest printouts.
TEST(HostPagePrint, PrintsOnlyOnTheUsersClickAndAsksBeforeTheNext) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  TempDir folder;
  host::HostOptions options = testHostOptions({shared->pages.origin()});
  options.printDirectory = folder.path() + "/printouts";
  HostHarness harness(std::move(options));
  BrowserUiDouble ui(harness.ui());
  ui.answerWith(ui_method::kOpenPrintout, {success()});
  ui.answerWith(ui_method::kScriptDialog, {success(Map{{"accept", true}})});
  auto view = openSizedView(harness);
  ASSERT_TRUE(view);
  std::size_t mark = view->events().size();
  const Json layout = loadWithLayout(*view, shared->pages.url("/print.html"));
  ASSERT_TRUE(pageSays(*view, {{"unaskedPrinted", true}}, mark));

  mark = view->events().size();
  clickOn(*view, layout, "frame");
  ASSERT_TRUE(pageSays(*view, {{"framePrinted", true}}, mark));
  // The loop's first print comes with the click.
  mark = view->events().size();
  clickOn(*view, layout, "print-loop");
  ASSERT_TRUE(pageSays(*view, {{"looped", true}}, mark));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto printed = ui.calls(ui_method::kOpenPrintout);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_TRUE(ui.calls(ui_method::kScriptDialog).empty());

  // Another click within the minute: the user is asked, agrees, and it prints.
  mark = view->events().size();
  clickOn(*view, layout, "print");
  ASSERT_TRUE(pageSays(*view, {{"printed", true}}, mark));
  const auto asked = ui.waitForCalls(ui_method::kScriptDialog, 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(*asked[0].asMap().find("type"), Value("confirm"));
  EXPECT_EQ(*asked[0].asMap().find("textureId"), Value(view->textureId()));
  ASSERT_EQ(ui.waitForCalls(ui_method::kOpenPrintout, 2).size(), 2u);

  // The window's own prints, as many more as the folder keeps: the page's first printout goes.
  for (std::size_t i = 0; i < host::kKeptPrintouts; ++i) ASSERT_TRUE(view->ok(method::kPrint));
  const auto all = ui.waitForCalls(ui_method::kOpenPrintout, 2 + host::kKeptPrintouts);
  ASSERT_EQ(all.size(), 2 + host::kKeptPrintouts);
  std::size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path() + "/printouts")) {
    kept += entry.path().extension() == ".pdf";
  }
  EXPECT_EQ(kept, host::kKeptPrintouts);
  EXPECT_FALSE(std::filesystem::exists(all[0].asMap().find("path")->asString()));
  EXPECT_TRUE(std::filesystem::exists(all.back().asMap().find("path")->asString()));
}

// The browser would hand links to other programs to the desktop itself; here a mail link goes
// through the app's question, and any other goes nowhere.
TEST(HostExternalLinks, AMailLinkIsAskedAboutAndOtherProgramsAreNotReached) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  BrowserUiDouble ui(shared->harness->ui());
  ui.answerWith(ui_method::kOpenExternal, {success(false)});
  auto view = openSizedView(*shared->harness);
  ASSERT_TRUE(view);
  const Json layout = loadWithLayout(*view, shared->pages.url("/external_links.html"));

  // The host asks one question at a time: had either of the first two been asked, the mail link
  // would find its question taken.
  for (const char* link : {"phone", "program", "mail"}) clickOn(*view, layout, link);
  const auto offered = ui.waitForCalls(ui_method::kOpenExternal, 1);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_TRUE(
      hasFields(offered[0], Map{{"textureId", view->textureId()},
                                {"url", "mailto:hr@tavrin.example?subject=Leave%20request"}}))
      << offered[0];

  // Whatever the page starts without a click: the browser's own launchers refuse.
  const std::string launchers = shared->harness->profileDir() + "/desktop-launchers";
  std::vector<int> browsers;  // the browser process itself: the one that launches programs
  for (const int pid : processesWithArgument("--user-data-dir=" + shared->harness->profileDir())) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string arguments(std::istreambuf_iterator<char>(cmdline), {});
    if (arguments.find("--type=") == std::string::npos) browsers.push_back(pid);
  }
  ASSERT_EQ(browsers.size(), 1u);
  for (const int pid : browsers) {
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ");
    std::string variable;
    while (std::getline(environ, variable, '\0') && !variable.starts_with("PATH=")) {
    }
    EXPECT_TRUE(variable.starts_with("PATH=" + launchers + ":")) << pid << ": " << variable;
  }
}

}  // namespace
}  // namespace webview_test
