// The browser UI channel's UI side against a recording dialog layer: the test plays the host
// through a real in-process messenger.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/browser_ui/browser_ui_handler.h"
#include "browser_ui_host.h"

namespace testing_support {
namespace {

using portal::browser_ui::AuthRequest;
using portal::browser_ui::BrowserUiHandler;
using portal::browser_ui::Credentials;
using portal::browser_ui::DialogLayer;
using portal::browser_ui::DownloadEnd;
using portal::browser_ui::DownloadProgress;
using portal::browser_ui::DownloadStart;
using portal::browser_ui::DownloadState;
using portal::browser_ui::FileChooserRequest;
using portal::browser_ui::OpenExternalRequest;
using portal::browser_ui::ScriptDialogAnswer;
using portal::browser_ui::ScriptDialogRequest;
using portal::browser_ui::ScriptDialogType;
using portal::browser_ui::SignInAnswer;
using portal::browser_ui::WindowLayer;
using portal::browser_ui::WindowRequest;

// A request with the callback that answers it. Holding the callback keeps the host's call open, so
// a test can choose when to answer, or drop the request by destroying the entry.
template <class Request, class Answer>
struct Held {
  Request request;
  std::function<void(Answer)> answer;
};

// Shows nothing and decides nothing: calls that need a user's answer wait in Held entries, and the
// others leave just their data. Tests wait until a vector has the expected size, then check the
// request and answer it by hand.
class RecordingLayer : public DialogLayer {
 public:
  std::vector<Held<ScriptDialogRequest, ScriptDialogAnswer>> scriptDialogs;
  std::vector<Held<FileChooserRequest, std::vector<std::string>>> fileChoosers;
  std::vector<Held<AuthRequest, SignInAnswer>> signIns;
  std::vector<Held<OpenExternalRequest, bool>> externals;
  std::vector<DownloadStart> starts;
  std::vector<DownloadProgress> progress;
  std::vector<DownloadEnd> ends;
  std::vector<std::string> clipboard;
  std::vector<std::string> printouts;
  // The result of openPrintout. Set to false, it stands for a viewer that did not open, which the
  // host must see as an error.
  bool printoutOpens = true;
  // Filled by the handler through setDownloadCanceller and emptied again when the handler is
  // destroyed, so its state shows whether the layer is still tied to a handler.
  std::function<void(const std::string&)> canceller;

  // Sums the recording vectors, so zero means that no request or notice got through. Setting the
  // canceller does not count, and entries that a test clears drop out of the sum.
  std::size_t callCount() const {
    return scriptDialogs.size() + fileChoosers.size() + signIns.size() + externals.size() +
           starts.size() + progress.size() + ends.size() + clipboard.size() + printouts.size();
  }

  void showScriptDialog(ScriptDialogRequest request,
                        std::function<void(ScriptDialogAnswer)> done) override {
    scriptDialogs.push_back({std::move(request), std::move(done)});
  }
  void chooseFiles(FileChooserRequest request,
                   std::function<void(std::vector<std::string>)> done) override {
    fileChoosers.push_back({std::move(request), std::move(done)});
  }
  void authenticate(AuthRequest request, std::function<void(SignInAnswer)> done) override {
    signIns.push_back({std::move(request), std::move(done)});
  }
  void openExternal(OpenExternalRequest request, std::function<void(bool)> done) override {
    externals.push_back({std::move(request), std::move(done)});
  }
  void downloadStarted(DownloadStart download) override { starts.push_back(std::move(download)); }
  void downloadProgress(DownloadProgress value) override { progress.push_back(std::move(value)); }
  void downloadFinished(DownloadEnd end) override { ends.push_back(std::move(end)); }
  void setDownloadCanceller(std::function<void(const std::string&)> cancel) override {
    canceller = std::move(cancel);
  }
  void writeClipboard(std::string text) override { clipboard.push_back(std::move(text)); }
  // The path is recorded before the result is returned, so a refused printout shows up in
  // printouts too.
  bool openPrintout(std::string path) override {
    printouts.push_back(std::move(path));
    return printoutOpens;
  }
};

// The counterpart of RecordingLayer for windows the page opens. Its calls need no answer from the
// user, so plain values are enough.
class RecordingWindows : public WindowLayer {
 public:
  std::vector<WindowRequest> opened;
  std::vector<std::int64_t> closed;
  // Set and emptied by the handler like the layer's canceller; calling it plays the user closing a
  // window.
  std::function<void(std::int64_t)> closer;

  void windowOpened(WindowRequest request) override { opened.push_back(std::move(request)); }
  void windowClosed(std::int64_t textureId) override { closed.push_back(textureId); }
  void setWindowCloser(std::function<void(std::int64_t)> close) override {
    closer = std::move(close);
  }
};

class BrowserUiHandlerTest : public ::testing::Test {
 protected:
  // The windows go in by pointer because they are optional: the last test builds a handler without
  // them.
  BrowserUiHandlerTest() { handler.emplace(host.uiSide(), layer, &windows); }

  // A complete scriptDialog argument map for view 7. It carries a default text for every dialog
  // type, so a test can see that types other than prompt ignore it, and the tags in the message
  // show that the text arrives unchanged.
  static Map dialogCall(const char* type, bool offerSuppression = false) {
    return Map{{"textureId", 7},
               {"type", type},
               {"message", "Save the <b>form</b>?"},
               {"defaultPrompt", "draft"},
               {"url", "https://hr.example/leave"},
               {"offerSuppression", offerSuppression}};
  }

  // The order of these members matters. They are destroyed from last to first, so the handler goes
  // while the host, the layer and the windows it was given still exist.
  BrowserUiHost host;
  RecordingLayer layer;
  RecordingWindows windows;
  // Optional so that a test can destroy the handler while calls are open and build another one on
  // the same host.
  std::optional<BrowserUiHandler> handler;
};

// Sends each dialog type through the whole path: the host's call, the typed request in the layer,
// the user's answer and the reply map.
TEST_F(BrowserUiHandlerTest, ScriptDialogsReachTheLayerAndTheirAnswersComeBack) {
  struct Case {
    const char* type;
    ScriptDialogType expected;
    // dialogCall sends "draft" for all four types, so the empty strings in the table prove that
    // the handler drops it.
    const char* expectedDefault;  // only a prompt has one
    bool offerSuppression;
  };
  const Case cases[] = {{"alert", ScriptDialogType::Alert, "", false},
                        {"confirm", ScriptDialogType::Confirm, "", true},
                        {"prompt", ScriptDialogType::Prompt, "draft", true},
                        {"beforeunload", ScriptDialogType::BeforeUnload, "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The size check below waits for exactly one entry, so the previous case's entry has to go
    // first.
    layer.scriptDialogs.clear();
    auto answer = host.invoke(method::kScriptDialog, dialogCall(c.type, c.offerSuppression));
    // Stops the test on failure, because the next line indexes the vector.
    ASSERT_TRUE(runUntil([&] { return layer.scriptDialogs.size() == 1; }));
    const ScriptDialogRequest& request = layer.scriptDialogs[0].request;
    EXPECT_EQ(request.textureId, 7);
    EXPECT_EQ(request.type, c.expected);
    EXPECT_EQ(request.message, "Save the <b>form</b>?");
    EXPECT_EQ(request.defaultPrompt, c.expectedDefault);
    EXPECT_EQ(request.url, "https://hr.example/leave");
    EXPECT_EQ(request.offerSuppression, c.offerSuppression);
    // The layer has the request but its callback has not run, so a reply at this point would have
    // been made without the user.
    EXPECT_FALSE(answer->has_value()) << "the page waits for the user";

    // These values differ from the cancel answer (false, no text, false), so a reply made by the
    // cancel path could not pass for this one.
    layer.scriptDialogs[0].answer({true, "typed", c.offerSuppression});
    const MethodResult result = BrowserUiHost::wait(answer);
    ASSERT_EQ(result.kind, MethodResult::Kind::Success) << result.errorCode;
    EXPECT_EQ(result.value, scriptAnswer(true, "typed", c.offerSuppression));
  }
}

// Leaving defaultPrompt out is allowed and gives an empty text. A null under the same key is an
// error, as the test of malformed calls shows.
TEST_F(BrowserUiHandlerTest, PromptWithoutDefaultTextIsAccepted) {
  host.invoke(method::kScriptDialog, Map{{"textureId", 1},
                                         {"type", "prompt"},
                                         {"message", "Name?"},
                                         {"url", "https://a/"},
                                         {"offerSuppression", false}});
  ASSERT_TRUE(runUntil([&] { return layer.scriptDialogs.size() == 1; }));
  EXPECT_EQ(layer.scriptDialogs[0].request.defaultPrompt, "");
}

// Five calls are open together before the first is answered, so each answer must find its own
// call, including three of the same method.
TEST_F(BrowserUiHandlerTest, FileChooserSignInAndOpenExternalRoundTrip) {
  auto files =
      host.invoke(method::kChooseFiles,
                  Map{{"textureId", 3}, {"multiple", true}, {"accept", List{".pdf", "image/*"}}});
  auto signIn = host.invoke(method::kAuthenticate, Map{{"textureId", 3},
                                                       {"url", "https://hr.example/payslips"},
                                                       {"origin", "https://hr.example"},
                                                       {"scheme", "basic"},
                                                       {"realm", "Payroll"},
                                                       {"isProxy", false},
                                                       {"offerSuppression", true}});
  auto refusedSignIn = host.invoke(method::kAuthenticate, Map{{"textureId", 3},
                                                              {"url", "http://proxy/"},
                                                              {"origin", "http://proxy:3128"},
                                                              {"scheme", "digest"},
                                                              {"realm", ""},
                                                              {"isProxy", true},
                                                              {"offerSuppression", false}});
  auto stoppedSignIn = host.invoke(method::kAuthenticate, Map{{"textureId", 3},
                                                              {"url", "https://hr.example/x"},
                                                              {"origin", "https://hr.example"},
                                                              {"scheme", "basic"},
                                                              {"realm", "Payroll"},
                                                              {"isProxy", false},
                                                              {"offerSuppression", true}});
  auto external = host.invoke(method::kOpenExternal,
                              Map{{"textureId", 3}, {"url", "HTTPS://Other.Example/a%20b?q=1"}});
  // The wait covers every call because the checks below index the vectors. The sign-ins are read
  // in the order in which they were sent: accepted, refused, stopped.
  ASSERT_TRUE(runUntil([&] {
    return layer.fileChoosers.size() == 1 && layer.signIns.size() == 3 &&
           layer.externals.size() == 1;
  }));

  EXPECT_EQ(layer.fileChoosers[0].request.textureId, 3);
  EXPECT_TRUE(layer.fileChoosers[0].request.multiple);
  EXPECT_EQ(layer.fileChoosers[0].request.accept, (std::vector<std::string>{".pdf", "image/*"}));
  const AuthRequest& auth = layer.signIns[0].request;
  EXPECT_EQ(auth.url, "https://hr.example/payslips");
  EXPECT_EQ(auth.origin, "https://hr.example");
  EXPECT_EQ(auth.scheme, "basic");
  EXPECT_EQ(auth.realm, "Payroll");
  EXPECT_FALSE(auth.isProxy);
  EXPECT_TRUE(auth.offerSuppression);
  EXPECT_TRUE(layer.signIns[1].request.isProxy);
  EXPECT_FALSE(layer.signIns[1].request.offerSuppression);
  EXPECT_EQ(layer.externals[0].request.url, "https://other.example/a%20b?q=1") << "normalized";

  layer.fileChoosers[0].answer({"/home/u/a.pdf", "/home/u/b.png"});
  // Three ways to end a sign-in. Credentials give a map with username and password and no
  // "suppress" key, an empty answer gives null, and no credentials with the flag set give a map
  // holding "suppress" alone.
  layer.signIns[0].answer({Credentials{"ana", "s3cret"}});
  layer.signIns[1].answer({});
  layer.signIns[2].answer({std::nullopt, true});
  layer.externals[0].answer(true);
  EXPECT_EQ(BrowserUiHost::wait(files).value, Value(List{"/home/u/a.pdf", "/home/u/b.png"}));
  EXPECT_EQ(BrowserUiHost::wait(signIn).value,
            Value(Map{{"username", "ana"}, {"password", "s3cret"}}));
  const MethodResult refused = BrowserUiHost::wait(refusedSignIn);
  // A refused sign-in is a successful call whose value is null, so the host can tell a user's
  // cancel from a failed call.
  EXPECT_EQ(refused.kind, MethodResult::Kind::Success);
  EXPECT_EQ(refused.value, Value());
  EXPECT_EQ(BrowserUiHost::wait(stoppedSignIn).value, Value(Map{{"suppress", true}}));
  EXPECT_EQ(BrowserUiHost::wait(external).value, Value(true));
}

TEST_F(BrowserUiHandlerTest, OnlyWebAndMailAddressesAreOfferedToTheDesktop) {
  for (const char* url :
       {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,<p>hi", "tel:+15550100",
        "mailto:", "ftp://files.example/x", "https://", "tavrin-portal://open", "not a url", ""}) {
    SCOPED_TRACE(url);
    const MethodResult result =
        host.call(method::kOpenExternal, Map{{"textureId", 1}, {"url", url}});
    EXPECT_EQ(result.kind, MethodResult::Kind::Success);
    EXPECT_EQ(result.value, Value(false));
  }
  EXPECT_TRUE(layer.externals.empty()) << "the user is not even asked";

  // The counterpart to the loop above: a complete mail address does reach the layer, query
  // included, and waits there for the user. The refusal then comes back as the same false.
  auto mail = host.invoke(method::kOpenExternal,
                          Map{{"textureId", 1}, {"url", "mailto:hr@example.com?subject=Leave"}});
  ASSERT_TRUE(runUntil([&] { return layer.externals.size() == 1; }));
  EXPECT_EQ(layer.externals[0].request.url, "mailto:hr@example.com?subject=Leave");
  layer.externals[0].answer(false);
  EXPECT_EQ(BrowserUiHost::wait(mail).value, Value(false));
}

// These calls ask the user nothing, so the handler passes the data on and replies null without
// waiting for a callback.
TEST_F(BrowserUiHandlerTest, DownloadsClipboardAndPrintoutsReachTheLayer) {
  // The order of the table counts: the three downloadFinished calls are completed, failed and
  // canceled, and the checks below read the ends by index in that order.
  const std::pair<const char*, Map> calls[] = {
      {method::kDownloadStarted, Map{{"textureId", 2},
                                     {"id", "d1"},
                                     {"fileName", "payslip.pdf"},
                                     {"url", "https://hr.example/p"},
                                     {"totalBytes", 5000}}},
      {method::kDownloadProgress, Map{{"id", "d1"}, {"receivedBytes", 2500}, {"totalBytes", 0}}},
      {method::kDownloadFinished,
       Map{{"id", "d1"}, {"state", "completed"}, {"path", "/dl/payslip.pdf"}, {"message", ""}}},
      {method::kDownloadFinished,
       Map{{"id", "d2"}, {"state", "failed"}, {"path", ""}, {"message", "Disk full"}}},
      {method::kDownloadFinished,
       Map{{"id", "d3"}, {"state", "canceled"}, {"path", ""}, {"message", ""}}},
      {method::kClipboardWrite, Map{{"textureId", 2}, {"text", "EMP-0042"}}},
      {method::kOpenPrintout, Map{{"textureId", 2}, {"path", "/run/p/leave.pdf"}}},
  };
  for (const auto& [name, arguments] : calls) {
    SCOPED_TRACE(name);
    const MethodResult result = host.call(name, arguments);
    EXPECT_EQ(result.kind, MethodResult::Kind::Success) << result.errorCode;
    EXPECT_EQ(result.value, Value());
  }
  ASSERT_EQ(layer.starts.size(), 1u);
  EXPECT_EQ(layer.starts[0].textureId, 2);
  EXPECT_EQ(layer.starts[0].id, "d1");
  EXPECT_EQ(layer.starts[0].fileName, "payslip.pdf");
  EXPECT_EQ(layer.starts[0].url, "https://hr.example/p");
  EXPECT_EQ(layer.starts[0].totalBytes, 5000);
  ASSERT_EQ(layer.progress.size(), 1u);
  EXPECT_EQ(layer.progress[0].receivedBytes, 2500);
  // Zero stands for an unknown total and is passed on as it came, even though the start of the
  // same download named 5000 bytes.
  EXPECT_EQ(layer.progress[0].totalBytes, 0);
  ASSERT_EQ(layer.ends.size(), 3u);
  EXPECT_EQ(layer.ends[0].state, DownloadState::Completed);
  EXPECT_EQ(layer.ends[0].path, "/dl/payslip.pdf");
  EXPECT_EQ(layer.ends[1].state, DownloadState::Failed);
  EXPECT_EQ(layer.ends[1].message, "Disk full");
  EXPECT_EQ(layer.ends[2].state, DownloadState::Canceled);
  EXPECT_EQ(layer.clipboard, (std::vector<std::string>{"EMP-0042"}));
  EXPECT_EQ(layer.printouts, (std::vector<std::string>{"/run/p/leave.pdf"}));

  // openPrintout is the one call here whose layer method returns a result; false must turn into an
  // error reply instead of null.
  layer.printoutOpens = false;
  const MethodResult refused =
      host.call(method::kOpenPrintout, Map{{"textureId", 2}, {"path", "/run/p/gone.pdf"}});
  EXPECT_EQ(refused.kind, MethodResult::Kind::Error);
}

// Each call breaks the argument shape in one way or another. The handler has to refuse it before
// the layer hears of it, with a message that names the method.
TEST_F(BrowserUiHandlerTest, MalformedCallsAreAnsweredWithoutReachingTheLayer) {
  const Map noMessage{
      {"textureId", 1}, {"type", "confirm"}, {"url", "u"}, {"offerSuppression", false}};
  // Map::set replaces the value in place, so this and the next three maps stay valid except for
  // one field, and a refusal can only come from that field.
  Map textureIdAsText = dialogCall("alert");
  textureIdAsText.set("textureId", "7");
  Map unknownType = dialogCall("alert");
  unknownType.set("type", "print");
  // An integer 1 is not accepted for a bool; kinds are matched without conversion.
  Map suppressionAsInt = dialogCall("confirm");
  suppressionAsInt.set("offerSuppression", 1);
  Map promptDefaultAsNull = dialogCall("prompt");
  promptDefaultAsNull.set("defaultPrompt", nullptr);

  // Beyond missing keys and wrong kinds, the table covers values of the right kind that make no
  // sense, such as -1 received bytes or the state "paused", and a wrong element inside a list, as
  // in the accept list holding 1. A byte count of 1.5 is refused, not rounded.
  const std::pair<const char*, Value> calls[] = {
      {method::kScriptDialog, Value("confirm")},
      {method::kScriptDialog, Value()},
      {method::kScriptDialog, noMessage},
      {method::kScriptDialog, textureIdAsText},
      {method::kScriptDialog, unknownType},
      {method::kScriptDialog, suppressionAsInt},
      {method::kScriptDialog, promptDefaultAsNull},
      {method::kChooseFiles, Map{{"textureId", 1}, {"multiple", false}}},
      {method::kChooseFiles, Map{{"textureId", 1}, {"multiple", false}, {"accept", List{1}}}},
      {method::kChooseFiles, Map{{"textureId", 1}, {"multiple", "yes"}, {"accept", List{}}}},
      {method::kAuthenticate, Map{{"textureId", 1}, {"url", "https://a/"}}},
      {method::kOpenExternal, Map{{"textureId", 1}, {"url", 42}}},
      {method::kDownloadStarted,
       Map{{"textureId", 1}, {"id", "d"}, {"fileName", "f"}, {"url", "u"}, {"totalBytes", 1.5}}},
      {method::kDownloadProgress, Map{{"id", "d"}, {"receivedBytes", -1}, {"totalBytes", 0}}},
      {method::kDownloadFinished,
       Map{{"id", "d"}, {"state", "paused"}, {"path", ""}, {"message", ""}}},
      {method::kClipboardWrite, Map{{"textureId", 1}}},
      {method::kOpenPrintout, List{"/tmp/x.pdf"}},
  };
  for (const auto& [name, arguments] : calls) {
    // Several entries share a method, so the trace needs the arguments as well to tell which one
    // failed.
    SCOPED_TRACE(std::string(name) + " " + arguments.toString());
    const MethodResult result = host.call(name, arguments);
    EXPECT_EQ(result.kind, MethodResult::Kind::Error);
    EXPECT_EQ(result.errorCode, "bad-arguments");
    ASSERT_TRUE(result.errorMessage.has_value());
    EXPECT_NE(result.errorMessage->find(name), std::string::npos) << *result.errorMessage;
  }
  // Checked once after the loop, as the layer is never cleared in this test and one call that
  // slipped through would still be counted.
  EXPECT_EQ(layer.callCount(), 0u);

  // A method the handler does not know is answered as not implemented, which the host can tell
  // apart from a known method with bad arguments.
  EXPECT_EQ(host.call("showPageInfo", Map{}).kind, MethodResult::Kind::NotImplemented);
}

// A layer that loses a request (its window went, it failed) still gives the page its answer:
// each dialog kind's cancel value, once.
TEST_F(BrowserUiHandlerTest, ADroppedRequestIsAnsweredAsCancelled) {
  auto dialog = host.invoke(method::kScriptDialog, dialogCall("confirm"));
  auto files = host.invoke(method::kChooseFiles,
                           Map{{"textureId", 1}, {"multiple", false}, {"accept", List{}}});
  auto signIn = host.invoke(method::kAuthenticate, Map{{"textureId", 1},
                                                       {"url", "https://a/"},
                                                       {"origin", "https://a"},
                                                       {"scheme", "basic"},
                                                       {"realm", "r"},
                                                       {"isProxy", false},
                                                       {"offerSuppression", false}});
  auto external =
      host.invoke(method::kOpenExternal, Map{{"textureId", 1}, {"url", "https://b.example/"}});
  // All four requests must be held before the vectors are cleared. One arriving afterwards would
  // stay in the layer unanswered, and the wait for its reply could not succeed.
  ASSERT_TRUE(runUntil([&] { return layer.callCount() == 4; }));

  // Clearing destroys the callbacks without calling them, and that alone has to produce the
  // replies checked below.
  layer.scriptDialogs.clear();
  layer.fileChoosers.clear();
  layer.signIns.clear();
  layer.externals.clear();

  // The cancel values by kind: not accepted with no text and no suppression for a dialog, an empty
  // list for files, null for a sign-in and false for an external address.
  EXPECT_EQ(BrowserUiHost::wait(dialog).value, scriptAnswer(false, "", false));
  EXPECT_EQ(BrowserUiHost::wait(files).value, Value(List{}));
  const MethodResult signInResult = BrowserUiHost::wait(signIn);
  EXPECT_EQ(signInResult.kind, MethodResult::Kind::Success);
  EXPECT_EQ(signInResult.value, Value());
  EXPECT_EQ(BrowserUiHost::wait(external).value, Value(false));
}

// Covers the opposite case to the test above: here the handler goes first while the layer still
// holds the callbacks, so the replies cannot come from dropped entries.
TEST_F(BrowserUiHandlerTest, GoingAwayAnswersOpenDialogsAndStopsHandlingCalls) {
  auto dialog = host.invoke(method::kScriptDialog, dialogCall("prompt"));
  auto external =
      host.invoke(method::kOpenExternal, Map{{"textureId", 1}, {"url", "https://b.example/"}});
  ASSERT_TRUE(runUntil([&] { return layer.callCount() == 2; }));
  // Without this check, the one after the reset would also pass if the handler had never set a
  // canceller.
  ASSERT_TRUE(layer.canceller);

  handler.reset();
  EXPECT_FALSE(layer.canceller) << "the layer lets go of the handler";
  EXPECT_EQ(BrowserUiHost::wait(dialog).value, scriptAnswer(false, "", false));
  EXPECT_EQ(BrowserUiHost::wait(external).value, Value(false));

  // Both calls have their cancel replies by now. The callbacks must therefore cope with being
  // called after the handler's end, and a second answer must have no effect.
  layer.scriptDialogs[0].answer({true, "late", false});  // the layer outlives the handler
  layer.externals[0].answer(true);
  drainEvents();
  // The call is well formed, so the result shows that nobody handles the channel any more, and the
  // clipboard stays untouched.
  EXPECT_EQ(host.call(method::kClipboardWrite, Map{{"textureId", 1}, {"text", "x"}}).kind,
            MethodResult::Kind::NotImplemented);
  EXPECT_TRUE(layer.clipboard.empty());
}

// A cancel can start in the layer, through the function it was given, or at the handler directly;
// both must reach the host in the same form. No download with these ids was announced, so the
// handler forwards an id without having seen it before.
TEST_F(BrowserUiHandlerTest, CancellingADownloadTellsTheHost) {
  ASSERT_TRUE(layer.canceller);
  layer.canceller("d7");
  handler->cancelDownload("d8");
  ASSERT_TRUE(runUntil([&] { return host.cancelled().size() == 2; }));
  EXPECT_EQ(host.cancelled()[0], Value(Map{{"id", "d7"}}));
  EXPECT_EQ(host.cancelled()[1], Value(Map{{"id", "d8"}}));
}

// Checks how the wanted size and position of a new window are read: numbers are kept within
// limits, null and absent both mean no wish, and other kinds make the call fail.
TEST_F(BrowserUiHandlerTest, OpenedAndClosedWindowsReachTheWindowLayer) {
  struct Case {
    const char* name;
    Map arguments;
    // The request holds plain int while the channel carries 64-bit integers, hence the case with
    // huge numbers below.
    std::optional<int> width, height, left, top;
  };
  const Map full{{"textureId", 12}, {"openerTextureId", 7}, {"url", "https://hr.example/add"},
                 {"width", 640},    {"height", 480},        {"left", -20},
                 {"top", 30}};
  Map nulls = full;
  for (const char* key : {"width", "height", "left", "top"}) nulls.set(key, nullptr);
  const Map missing{{"textureId", 12}, {"openerTextureId", 7}, {"url", "about:blank"}};
  // 2^40 does not fit a 32-bit int, so a plain narrowing would lose the value. The expected
  // results are 1,000,000 for the width and -1,000,000 for the left edge, with height and top
  // unchanged. The int64_t in the shift is needed, as shifting an int that far is undefined.
  Map huge = full;
  huge.set("width", std::int64_t{1} << 40);
  huge.set("left", -(std::int64_t{1} << 40));
  const Case cases[] = {
      {"full", full, 640, 480, -20, 30},
      {"nulls", nulls, {}, {}, {}, {}},
      {"missing", missing, {}, {}, {}, {}},
      {"huge", huge, 1'000'000, 480, -1'000'000, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves one entry per case, so that index 0 below is the window of this case.
    windows.opened.clear();
    const MethodResult result = host.call(method::kWindowOpened, c.arguments);
    EXPECT_EQ(result.kind, MethodResult::Kind::Success) << result.errorCode;
    EXPECT_EQ(result.value, Value());
    ASSERT_EQ(windows.opened.size(), 1u);
    const WindowRequest& request = windows.opened[0];
    EXPECT_EQ(request.textureId, 12);
    EXPECT_EQ(request.openerTextureId, 7);
    // find cannot return null here, since all four argument maps have a "url".
    EXPECT_EQ(request.url, c.arguments.find("url")->asString());
    EXPECT_EQ(request.width, c.width);
    EXPECT_EQ(request.height, c.height);
    EXPECT_EQ(request.left, c.left);
    EXPECT_EQ(request.top, c.top);
  }

  const MethodResult closed = host.call(method::kWindowClosed, Map{{"textureId", 12}});
  EXPECT_EQ(closed.kind, MethodResult::Kind::Success);
  EXPECT_EQ(windows.closed, std::vector<std::int64_t>{12});

  // A size may be null or absent, but text and fractions are refused, even the text "640" that
  // could be read as a number.
  Map sizeAsText = full;
  sizeAsText.set("width", "640");
  Map sizeAsDouble = full;
  sizeAsDouble.set("height", 480.5);
  const std::pair<const char*, Map> malformed[] = {
      {method::kWindowOpened, Map{{"openerTextureId", 7}, {"url", "u"}}},
      {method::kWindowOpened, Map{{"textureId", 12}, {"url", "u"}}},
      {method::kWindowOpened, Map{{"textureId", 12}, {"openerTextureId", 7}}},
      {method::kWindowOpened, sizeAsText},
      {method::kWindowOpened, sizeAsDouble},
      {method::kWindowClosed, Map{{"textureId", "12"}}},
  };
  // Drops the window of the last good case, so the final check sees only what the malformed calls
  // cause. The closed list keeps its one entry from above, which is why its expected size is 1.
  windows.opened.clear();
  for (const auto& [name, arguments] : malformed) {
    SCOPED_TRACE(Value(arguments).toString());
    EXPECT_EQ(host.call(name, arguments).errorCode, "bad-arguments");
  }
  EXPECT_TRUE(windows.opened.empty());
  EXPECT_EQ(windows.closed.size(), 1u);
}

// As with downloads, a close can come from the window layer's function or from the handler itself,
// and the host receives both in the order they were made.
TEST_F(BrowserUiHandlerTest, TheUsersCloseOfAWindowGoesToTheHost) {
  ASSERT_TRUE(windows.closer);
  windows.closer(12);
  handler->closeWindow(13);
  ASSERT_TRUE(runUntil([&] { return host.closeRequests().size() == 2; }));
  EXPECT_EQ(host.closeRequests(), (std::vector<std::int64_t>{12, 13}));

  // Destroying the handler must empty the closer, or the window layer could later call into an
  // object that is gone.
  handler.reset();
  EXPECT_FALSE(windows.closer) << "the window layer lets go of the handler";
  // A second handler takes over the same side of the channel, this time without a window layer.
  // The arguments below are valid, so the reply of not implemented comes from the absent layer and
  // not from their shape.
  handler.emplace(host.uiSide(), layer);  // an app without child windows
  EXPECT_EQ(host.call(method::kWindowOpened,
                      Map{{"textureId", 12}, {"openerTextureId", 7}, {"url", "about:blank"}})
                .kind,
            MethodResult::Kind::NotImplemented);
  EXPECT_TRUE(windows.opened.empty());
}

}  // namespace
}  // namespace testing_support
