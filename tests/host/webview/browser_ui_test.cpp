// What the host hands the window around the page, against real headless Chromium: downloads,
// printouts, the clipboard and page zoom. A recording double plays the UI's end of the browser
// UI channel.

#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "host_harness.h"
#include "local_page_server.h"
#include "page_views.h"
#include "protocol/browser_ui_protocol.h"
#include "tests/support/demo_portal.h"

namespace webview_test {
namespace {

namespace ui = protocol::browser_ui;

// The UI's end of the browser UI channel: records every call and answers null.
class BrowserUiRecorder {
 public:
  struct Call {
    std::string method;
    Value arguments;
    // A missing field and one that is not a string both read as empty, so expecting "" for a path
    // also covers a call that carries no path.
    std::string text(const char* key) const {
      const Value* v = arguments.isMap() ? arguments.asMap().find(key) : nullptr;
      return v && v->isString() ? v->asString() : std::string();
    }
    // -1 marks a missing or non-integer field.
    std::int64_t integer(const char* key) const {
      const Value* v = arguments.isMap() ? arguments.asMap().find(key) : nullptr;
      return v && v->isInt() ? v->asInt() : -1;
    }
  };

  // The call is recorded before it is answered, and the lock is released before respond runs. The
  // handler captures `this`, which is why the destructor takes it off the channel again.
  explicit BrowserUiRecorder(messaging::BinaryMessenger& ui) : channel_(ui, ui::kChannelName) {
    channel_.setMethodCallHandler(
        [this](messaging::MethodCall call, messaging::MethodChannel::ResultCallback respond) {
          {
            std::lock_guard lock(mutex_);
            calls_.push_back({call.method, call.arguments});
          }
          changed_.notify_all();
          respond(MethodResult::success());
        });
  }
  ~BrowserUiRecorder() { channel_.setMethodCallHandler({}); }

  // Serves as a mark: take it before the action under test, then pass it to waitFor so that calls
  // left by earlier tests are skipped. The recorder is shared by the whole program and its list is
  // never cleared.
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  std::vector<Call> snapshot() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The first call of `method` from position `from` on that `accept` takes.
  std::optional<Call> waitFor(const std::string& method, std::size_t from,
                              const std::function<bool(const Call&)>& accept = {}) {
    // Each wake-up scans again from `from`, so a call that came before the wait began is found
    // too. `accept` runs with the mutex held and must not call back into the recorder. On a
    // timeout `found` is still empty, which is the failure result.
    std::unique_lock lock(mutex_);
    std::optional<Call> found;
    changed_.wait_for(lock, kWait, [&] {
      for (std::size_t i = from; i < calls_.size(); ++i) {
        if (calls_[i].method == method && (!accept || accept(calls_[i]))) {
          found = calls_[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Goes the other way on the same channel, from the UI to the host, and blocks until the reply
  // comes so that a test can use it like a plain function. No reply within the usual wait becomes
  // an error result with the code test-timeout.
  MethodResult cancelDownload(Value arguments) {
    std::promise<MethodResult> promise;
    auto future = promise.get_future();
    channel_.invokeMethod(
        ui::method::kCancelDownload, std::move(arguments),
        [&promise](MethodResult result) { promise.set_value(std::move(result)); });
    if (future.wait_for(kWait) != std::future_status::ready) {
      return MethodResult::error("test-timeout", "cancelDownload got no reply");
    }
    return future.get();
  }

 private:
  messaging::MethodChannel channel_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

// One browser for the program, with folders of its own for downloads and printouts.
struct World {
  // The order of the members matters, since they are destroyed from last to first: the recorder
  // leaves the channel while the harness still exists, the harness goes next, and only then do the
  // folders and the two servers it used disappear.
  testing_support::DemoPortal portal;
  LocalPageServer pages;
  TempDir folders;
  std::string downloads;
  std::string printouts;
  std::unique_ptr<HostHarness> harness;
  std::unique_ptr<BrowserUiRecorder> recorder;
};
std::unique_ptr<World> world;

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as empty, which the callers' checks for a PDF header then
// report.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The mask keeps the permission bits, with setuid, setgid and sticky, and drops the file type. 0
// means that stat failed.
unsigned modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The stride is in bytes and a pixel takes four: with a stride of 4000, pixel (2, 1) starts at
// byte 4008. The copy avoids reading a word from an unaligned address. x and y must lie inside the
// frame, as nothing here checks them.
std::uint32_t pixelAt(const texture::Frame& frame, int x, int y) {
  std::uint32_t word = 0;
  std::memcpy(&word, frame.pixels->data() + y * frame.stride + x * 4, sizeof word);
  return word;
}

// A folder that does not exist gives an empty list instead of an exception. The names are sorted
// because directory order is not defined.
std::vector<std::string> filesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Built by the first test that asks and then reused. `world` is set only at the very end, so after
// a failed start the next test tries again from scratch instead of getting half a world.
World* shared() {
  if (world) return world.get();
  auto candidate = std::make_unique<World>();
  std::string error;
  if (!candidate->portal.start(&error)) {
    ADD_FAILURE() << "demo portal: " << error;
    return nullptr;
  }
  if (!candidate->pages.start(TEST_PAGES_DIR, &error)) {
    ADD_FAILURE() << "page server: " << error;
    return nullptr;
  }
  candidate->downloads = candidate->folders.path() + "/Downloads";  // made when first needed
  candidate->printouts = candidate->folders.path() + "/printouts";
  // What an earlier run left: its printouts go when the host starts, nothing else does.
  std::filesystem::create_directory(candidate->printouts);
  writeFile(candidate->printouts + "/printout-stale1.pdf", "%PDF old");
  writeFile(candidate->printouts + "/notes.txt", "mine");
  // The servers have to be running by now, because their origins and the portal's key hash go into
  // the host's options. The leftover printouts must be in place too, as the host clears them when
  // it starts.
  host::HostOptions options = testHostOptions(
      {candidate->portal.origin(), candidate->pages.origin()}, {candidate->portal.spki()});
  options.downloadDirectory = candidate->downloads;
  options.printDirectory = candidate->printouts;
  candidate->harness = std::make_unique<HostHarness>(std::move(options));
  // Listens before a view is opened, so the first call about a page is already recorded and
  // answered.
  candidate->recorder = std::make_unique<BrowserUiRecorder>(candidate->harness->ui());
  world = std::move(candidate);
  return world.get();
}

// A view sized like a small window, on `url`.
std::unique_ptr<View> openOn(World& w, const std::string& url) {
  auto view = openSizedView(*w.harness);
  if (!view) return nullptr;
  if (!url.empty() && !view->load(url)) return nullptr;
  return view;
}

// --- downloads ------------------------------------------------------------------------------

struct Download {
  BrowserUiRecorder::Call started;
  BrowserUiRecorder::Call finished;
  std::vector<BrowserUiRecorder::Call> progress;  // of this download, in order
  bool inOrder = true;                            // started, then progress, then finished
};

// Starts a download by navigating to it and waits for its end.
std::optional<Download> download(
    World& w, View& view, const std::string& url,
    const std::function<void(const std::string& id)>& whileRunning = {}) {
  // Taken before the navigation, since the host may announce the download before the load command
  // has returned.
  const std::size_t mark = w.recorder->size();
  if (!view.ok(method::kLoadUrl, url)) return std::nullopt;
  const auto started = w.recorder->waitFor(ui::method::kDownloadStarted, mark);
  if (!started) {
    ADD_FAILURE() << "no downloadStarted for " << url;
    return std::nullopt;
  }
  const std::string id = started->text("id");
  // Runs between the start and the end of the download, which is where a test can cancel it by id.
  if (whileRunning) whileRunning(id);
  // Matching the id keeps the end of some other download from being taken for this one.
  const auto finished = w.recorder->waitFor(
      ui::method::kDownloadFinished, mark, [&](const auto& call) { return call.text("id") == id; });
  if (!finished) {
    std::string seen;
    for (const auto& call : w.recorder->snapshot())
      seen += call.method + " " + call.arguments.toString() + "\n";
    ADD_FAILURE() << "no downloadFinished for " << url << "; calls:\n" << seen;
    return std::nullopt;
  }
  Download result{*started, *finished, {}, true};
  // Stages may repeat but not go back: started, progress, progress, finished is 0, 1, 1, 2 and in
  // order, while a progress call after the end goes from 2 to 1 and clears inOrder. The snapshot
  // is taken once the end was seen, so a call arriving later than that is not judged.
  int stage = 0;
  for (const auto& call : w.recorder->snapshot()) {
    if (call.text("id") != id) continue;
    const int at = call.method == ui::method::kDownloadStarted    ? 0
                   : call.method == ui::method::kDownloadProgress ? 1
                                                                  : 2;
    if (at < stage) result.inOrder = false;
    stage = at;
    if (at == 1) result.progress.push_back(call);
  }
  return result;
}

TEST(HostDownloads, PayslipLandsInTheDownloadFolderAndNeverReplacesOne) {
  World* w = shared();
  ASSERT_TRUE(w);
  auto view = openOn(*w, w->portal.url("/tavrin/payslips.php"));
  ASSERT_TRUE(view);
  const std::string url = w->portal.url("/tavrin/payslip.php?period=2025-12");

  std::vector<std::string> paths;
  // The same payslip is fetched twice into the same folder, so the second one has to be given a
  // number instead of replacing the first.
  for (const char* expectedName : {"payslip-2025-12.pdf", "payslip-2025-12 (1).pdf"}) {
    const auto d = download(*w, *view, url);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->started.integer("textureId"), view->textureId());
    EXPECT_EQ(d->started.text("fileName"), expectedName);
    EXPECT_EQ(d->started.text("url"), url);
    EXPECT_EQ(d->finished.text("state"), ui::download_state::kCompleted)
        << d->finished.text("message");
    const std::string path = d->finished.text("path");
    EXPECT_EQ(path, w->downloads + "/" + expectedName);
    EXPECT_TRUE(d->inOrder);
    ASSERT_FALSE(d->progress.empty());
    const std::string pdf = readFile(path);
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    // The last progress call must agree with the size of the file on disk, so a UI showing a
    // progress bar ends at 100 %.
    EXPECT_EQ(d->progress.back().integer("receivedBytes"), static_cast<std::int64_t>(pdf.size()));
    EXPECT_EQ(d->progress.back().integer("totalBytes"), static_cast<std::int64_t>(pdf.size()));
    paths.push_back(path);
  }
  EXPECT_EQ(readFile(paths[0]), readFile(paths[1]));
  const std::string staging = w->harness->profileDir() + "/Tavrin Download Staging";
  EXPECT_EQ(modeOf(staging), 0700u);
  // Files pass through the staging folder on their way; once both downloads have ended nothing may
  // be left there.
  EXPECT_TRUE(filesIn(staging).empty());
}

TEST(HostDownloads, HostileSuggestedNamesStayInsideTheFolder) {
  World* w = shared();
  ASSERT_TRUE(w);
  auto view = openOn(*w, w->portal.url("/tavrin/static.php"));
  ASSERT_TRUE(view);
  for (const char* name :
       {"../../escape.csv", "..\\..\\escape.csv", ".profile", "..", "a\x01\nb.csv"}) {
    std::string query;
    // Each byte is percent-encoded, so slashes, backslashes and control characters reach the
    // server as part of the name: "." becomes %2E. The unsigned char keeps bytes above 0x7F from
    // being sign-extended, and four chars hold the percent sign, two digits and the terminator.
    for (unsigned char c : std::string(name)) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      query += hex;
    }
    const auto d = download(*w, *view, w->portal.url("/tavrin/export.php?name=" + query));
    ASSERT_TRUE(d) << name;
    EXPECT_EQ(d->finished.text("state"), ui::download_state::kCompleted) << name;
    const std::string fileName = d->started.text("fileName");
    // The name announced at the start must be the one used on disk, directly in the download
    // folder. The exact replacement name is left open; the checks below only say what it must not
    // contain.
    EXPECT_EQ(d->finished.text("path"), w->downloads + "/" + fileName) << name;
    EXPECT_FALSE(fileName.empty());
    // Rules out hidden files as well as ".." itself.
    EXPECT_NE(fileName[0], '.') << fileName;
    EXPECT_EQ(fileName.find_first_of("/\\\n\x01"), std::string::npos) << fileName;
  }
  // One level above the download folder, where a name starting with a single "../" would end up.
  EXPECT_FALSE(std::filesystem::exists(w->folders.path() + "/escape.csv"));
}

TEST(HostDownloads, BrokenAndCancelledDownloadsLeaveNothingBehind) {
  World* w = shared();
  ASSERT_TRUE(w);
  auto view = openOn(*w, w->portal.url("/tavrin/static.php"));
  ASSERT_TRUE(view);

  const auto broken =
      download(*w, *view, w->portal.url("/tavrin/export.php?mode=broken&name=broken.csv"));
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->finished.text("state"), ui::download_state::kFailed);
  EXPECT_FALSE(broken->finished.text("message").empty());
  EXPECT_EQ(broken->finished.text("path"), "");

  // The slow export is still running when the callback sends the cancel, so the end reported for
  // it must be a cancel and not a completion.
  const auto cancelled =
      download(*w, *view, w->portal.url("/tavrin/export.php?mode=slow&name=slow.csv"),
               [&](const std::string& id) {
                 const MethodResult result = w->recorder->cancelDownload(Value(Map{{"id", id}}));
                 EXPECT_TRUE(result.kind == MethodResult::Kind::Success && result.value.isNull())
                     << describe(result);
               });
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->finished.text("state"), ui::download_state::kCanceled);
  EXPECT_EQ(cancelled->finished.text("path"), "");

  // Unknown and finished ids are no error; a malformed call is.
  for (const Value& arguments : {Value(Map{{"id", "no-such-download"}}),
                                 Value(Map{{"id", cancelled->started.text("id")}})}) {
    const MethodResult result = w->recorder->cancelDownload(arguments);
    EXPECT_EQ(result.kind, MethodResult::Kind::Success) << describe(result);
  }
  EXPECT_EQ(w->recorder->cancelDownload(Value(List{})).errorCode,
            protocol::error_code::kBadArguments);

  for (const std::string& name : filesIn(w->downloads)) {
    EXPECT_EQ(name.find("broken"), std::string::npos) << name;
    EXPECT_EQ(name.find("slow"), std::string::npos) << name;
  }
  // The browser may still create and write a cancelled download's partial file a moment after it
  // reported the cancel: the folder must be empty, and stay so for half a second.
  const std::string staging = w->harness->profileDir() + "/Tavrin Download Staging";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Seeing a file starts the half second again: if one is there at 200 ms, the loop runs until at
  // least 700 ms. The five-second deadline ends it when the folder never settles, and the loop
  // below then reports what is left.
  auto emptySince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline &&
         std::chrono::steady_clock::now() - emptySince < std::chrono::milliseconds(500)) {
    if (!filesIn(staging).empty()) emptySince = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const std::string& name : filesIn(staging)) ADD_FAILURE() << "left in staging: " << name;
}

// --- printing -------------------------------------------------------------------------------

TEST(HostPrinting, PrintAndWindowPrintWritePrivatePdfsForTheViewer) {
  World* w = shared();
  ASSERT_TRUE(w);
  // shared() put both files there before the host started: the old printout has to be gone, while
  // a file the host did not write stays.
  EXPECT_FALSE(std::filesystem::exists(w->printouts + "/printout-stale1.pdf"));
  EXPECT_TRUE(std::filesystem::exists(w->printouts + "/notes.txt"));

  // Opened without a page so that the event mark can be taken before the load; the layout message
  // could otherwise arrive ahead of it.
  auto view = openOn(*w, "");
  ASSERT_TRUE(view);
  std::size_t pageMark = view->events().size();
  ASSERT_TRUE(view->load(w->pages.url("/print.html")));
  const Json layout = waitForLayout(*view, pageMark);

  std::size_t mark = w->recorder->size();
  EXPECT_TRUE(view->ok(method::kPrint));
  const auto fromCommand = w->recorder->waitFor(ui::method::kOpenPrintout, mark);
  ASSERT_TRUE(fromCommand);

  // Both marks are renewed, or the wait would find the printout of the print command again.
  mark = w->recorder->size();
  pageMark = view->events().size();
  clickOn(*view, layout, "print");
  EXPECT_TRUE(
      view->events().waitForMessage([](const Json& m) { return m.contains("printed"); }, pageMark));
  const auto fromPage = w->recorder->waitFor(ui::method::kOpenPrintout, mark);
  ASSERT_TRUE(fromPage);

  // The folder already existed when the host started, so its mode has to be right for a folder the
  // host did not create itself.
  EXPECT_EQ(modeOf(w->printouts), 0700u);
  std::set<std::string> paths;
  for (const auto& call : {*fromCommand, *fromPage}) {
    EXPECT_EQ(call.integer("textureId"), view->textureId());
    const std::string path = call.text("path");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), w->printouts);
    EXPECT_EQ(readFile(path).rfind("%PDF", 0), 0u) << path;
    EXPECT_EQ(modeOf(path), 0600u) << path;
    paths.insert(path);
  }
  // Two different paths: the second printout did not overwrite the first, which a viewer may still
  // have open.
  EXPECT_EQ(paths.size(), 2u);
}

// --- the clipboard --------------------------------------------------------------------------

struct ClipboardPage {
  World* w = nullptr;
  std::unique_ptr<View> view;
  Json layout;

  std::size_t mark() const { return w->recorder->size(); }
  // The text of the next clipboardWrite from `from` on.
  std::string nextWrite(std::size_t from) {
    const auto call = w->recorder->waitFor(ui::method::kClipboardWrite, from);
    EXPECT_TRUE(call) << "nothing reached the clipboard";
    if (!call) return {};
    EXPECT_EQ(call->integer("textureId"), view->textureId());
    return call->text("text");
  }
  // Clicks the element and waits until the page itself reports the focus, so that keys sent
  // afterwards do not go to the element that had it before.
  bool focus(const char* id) {
    const std::size_t from = view->events().size();
    clickOn(*view, layout, id);
    return view->events()
        .waitForMessage([&](const Json& m) { return m.value("focus", "") == id; }, from)
        .has_value();
  }
  bool pageSays(const std::function<bool(const Json&)>& accept, std::size_t from) {
    return view->events().waitForMessage(accept, from).has_value();
  }
};

// The layout stays empty when any step before it fails, so the tests need only check the layout
// before they use the view.
ClipboardPage openClipboardPage() {
  ClipboardPage page;
  page.w = shared();
  if (!page.w) return page;
  page.view = openSizedView(*page.w->harness);
  if (page.view) page.layout = loadWithLayout(*page.view, page.w->pages.url("/clipboard.html"));
  return page;
}

constexpr int kCtrl = protocol::kModifierControl;

TEST(HostClipboard, CopyAndCutReachTheSystemClipboard) {
  ClipboardPage page = openClipboardPage();
  ASSERT_FALSE(page.layout.empty());
  View& view = *page.view;

  // The paragraph is selected when the page loads.
  std::size_t mark = page.mark();
  EXPECT_TRUE(view.ok(method::kEditCommand, protocol::edit_command::kCopy));
  EXPECT_EQ(page.nextWrite(mark), "Copy this line");

  ASSERT_TRUE(page.focus("field"));
  mark = page.mark();
  view.press("a", kCtrl);
  view.press("c", kCtrl);
  EXPECT_EQ(page.nextWrite(mark), "hello world");

  // Nothing leaves a password field: the next text to arrive is the one copied after it.
  ASSERT_TRUE(page.focus("secret"));
  // The mark stays where it is through the attempts on the password field. Had one of them been
  // copied, nextWrite would return that text before "hello world".
  mark = page.mark();
  view.ok(method::kEditCommand, protocol::edit_command::kSelectAll);
  view.press("c", kCtrl);
  view.ok(method::kEditCommand, protocol::edit_command::kCopy);
  ASSERT_TRUE(page.focus("field"));
  view.ok(method::kEditCommand, protocol::edit_command::kSelectAll);
  view.ok(method::kEditCommand, protocol::edit_command::kCopy);
  EXPECT_EQ(page.nextWrite(mark), "hello world");

  std::size_t pageMark = view.events().size();
  mark = page.mark();
  EXPECT_TRUE(view.ok(method::kEditCommand, protocol::edit_command::kCut));
  EXPECT_EQ(page.nextWrite(mark), "hello world");
  // The default "x" keeps a message without a value from passing for an emptied field.
  EXPECT_TRUE(page.pageSays(
      [](const Json& m) { return m.value("input", "") == "field" && m.value("value", "x") == ""; },
      pageMark));

  // A page that fills the clipboard itself decides what is copied.
  ASSERT_TRUE(page.focus("own-data"));
  mark = page.mark();
  view.ok(method::kEditCommand, protocol::edit_command::kCopy);
  EXPECT_EQ(page.nextWrite(mark), "REF-2025-0042");

  // Paste is not an edit command: the text comes from the UI, through the paste method with its
  // own argument.
  EXPECT_EQ(view.call(method::kEditCommand, "paste").errorCode,
            protocol::error_code::kBadArguments);
}

// The page cannot fill the desktop's clipboard on its own: neither its copy button, nor a write
// without the user's gesture under a forged Promise.prototype.then, nor a copy in one of its
// frames.
TEST(HostClipboard, OnlyTheUsersCopyInTheMainFrameReachesTheSystemClipboard) {
  ClipboardPage page = openClipboardPage();
  ASSERT_FALSE(page.layout.empty());
  View& view = *page.view;
  // One mark for the whole test. The three attempts by the page come after it, and the single
  // check at the end fails if any of them got through first.
  const std::size_t mark = page.mark();

  std::size_t pageMark = view.events().size();
  // The same page with a query, so the layout measured at the first load is still used for the
  // clicks.
  ASSERT_TRUE(view.load(page.w->pages.url("/clipboard.html?forge")));
  EXPECT_TRUE(page.pageSays([](const Json& m) { return m.contains("forged"); }, pageMark));

  pageMark = view.events().size();
  clickOn(view, page.layout, "copy-button");
  // The page is told that its write succeeded, so waiting for this message shows that the attempt
  // was really made.
  EXPECT_TRUE(page.pageSays([](const Json& m) { return m.value("written", false); }, pageMark));

  pageMark = view.events().size();
  clickOn(view, page.layout, "frame");
  ASSERT_TRUE(
      page.pageSays([](const Json& m) { return m.value("focus", "") == "in-frame"; }, pageMark));
  view.press("a", kCtrl);
  view.press("c", kCtrl);
  // Waits until the copy in the frame has happened; otherwise the user's copy below could overtake
  // it and the check would prove nothing.
  EXPECT_TRUE(page.pageSays([](const Json& m) { return m.contains("frameCopied"); }, pageMark));

  // The user's own copy is the first text to arrive.
  ASSERT_TRUE(page.focus("field"));
  view.press("a", kCtrl);
  view.press("c", kCtrl);
  EXPECT_EQ(page.nextWrite(mark), "hello world");
}

TEST(HostClipboard, PasteGoesWhereTheFocusIsUnlessThePageTakesIt) {
  ClipboardPage page = openClipboardPage();
  ASSERT_FALSE(page.layout.empty());
  View& view = *page.view;

  ASSERT_TRUE(page.focus("target"));
  std::size_t pageMark = view.events().size();
  // The three bytes are the UTF-8 form of U+2713, the check mark the page is expected to report,
  // so text outside ASCII has to survive the trip. The page reports twice: once for the paste
  // event and once for the changed field.
  EXPECT_TRUE(view.ok(method::kPaste, Map{{"text", "Annual leave \xE2\x9C\x93"}}));
  EXPECT_TRUE(page.pageSays(
      [](const Json& m) {
        return m.value("pasted", "") == "target" && m.value("text", "") == "Annual leave \u2713";
      },
      pageMark));
  EXPECT_TRUE(page.pageSays(
      [](const Json& m) {
        return m.value("input", "") == "target" && m.value("value", "") == "Annual leave \u2713";
      },
      pageMark));

  // This field cancels the paste: the page saw the text, the field stays empty.
  ASSERT_TRUE(page.focus("refuse"));
  pageMark = view.events().size();
  EXPECT_TRUE(view.ok(method::kPaste, Map{{"text", "not here"}}));
  EXPECT_TRUE(page.pageSays(
      [](const Json& m) {
        return m.value("pasted", "") == "refuse" && m.value("text", "") == "not here";
      },
      pageMark));
  // An empty field sends no message, so a key is typed to make it report its content.
  view.type("x");
  EXPECT_TRUE(page.pageSays(
      [](const Json& m) { return m.value("input", "") == "refuse" && m.contains("value"); },
      pageMark));
  // Searches from before the paste: had the refused text gone in, its input message would come
  // first and the value would not be "x".
  const auto typed = view.events().waitForMessage(
      [](const Json& m) { return m.value("input", "") == "refuse"; }, pageMark);
  ASSERT_TRUE(typed);
  EXPECT_EQ((*typed)["value"], "x");

  EXPECT_EQ(view.call(method::kPaste, "bare text").errorCode, protocol::error_code::kBadArguments);
}

// --- page zoom ------------------------------------------------------------------------------

TEST(HostZoom, ThePageLaysOutSmallerAndInputLandsWhereItIsDrawn) {
  World* w = shared();
  ASSERT_TRUE(w);
  auto view = openOn(*w, "");
  ASSERT_TRUE(view);
  std::size_t mark = view->events().size();
  ASSERT_TRUE(view->load(w->pages.url("/zoom.html")));
  // Waits for the page to report exactly this innerWidth. On failure it prints the events from
  // three before the mark on, which shows whether the width came too early or not at all.
  auto waitForWidth = [&](double width, std::size_t from) {
    const bool seen =
        view->events()
            .waitForMessage([&](const Json& m) { return m.value("innerWidth", 0.0) == width; },
                            from)
            .has_value();
    if (!seen) {
      const auto events = view->events().snapshot();
      for (std::size_t i = from > 3 ? from - 3 : 0; i < events.size(); ++i) {
        std::cerr << "event " << i << (i < from ? " (before)" : "") << ": " << events[i].toString()
                  << "\n";
      }
    }
    return seen;
  };
  ASSERT_TRUE(waitForWidth(800, mark));

  const struct {
    double zoom;
    double width;  // innerWidth on the 800-pixel surface
  } cases[] = {{2.0, 400}, {0.5, 1600}, {100.0, 800 / protocol::kMaxZoom}, {1.0, 800}, {2.0, 400}};
  for (const auto& c : cases) {
    mark = view->events().size();
    EXPECT_TRUE(view->ok(method::kSetZoom, c.zoom));
    EXPECT_TRUE(waitForWidth(c.width, mark)) << "zoom " << c.zoom;
  }

  // At 200 % the box (CSS 100..200 x 100..150) is drawn at 200..400 x 200..300.
  mark = view->events().size();
  view->click(300, 250);
  auto down = view->events().waitForMessage([](const Json& m) { return m.contains("down"); }, mark);
  ASSERT_TRUE(down);
  EXPECT_EQ((*down)["down"], "box");
  // The page sees CSS coordinates, so the click at (300, 250) arrives halved, as (150, 125).
  EXPECT_DOUBLE_EQ((*down)["x"].get<double>(), 150);
  EXPECT_DOUBLE_EQ((*down)["y"].get<double>(), 125);
  mark = view->events().size();
  // At 200 % this point is CSS (75, 62.5), left of and above the box.
  view->click(150, 125);  // where the box is at 100 %
  down = view->events().waitForMessage([](const Json& m) { return m.contains("down"); }, mark);
  ASSERT_TRUE(down);
  EXPECT_NE((*down)["down"], "box");

  // A new size keeps the zoom. Zoomed, the screencast's frames have the page's CSS size at the
  // screen's density (the surface draws them scaled), the display's the surface's physical
  // size: the box's left edge is at CSS 100 of a 500x300 page either way.
  mark = view->events().size();
  EXPECT_TRUE(view->ok(method::kSetSize, List{1000.0, 600.0, 1.0}));
  EXPECT_TRUE(waitForWidth(500, mark));
  // Compares the three lower bytes, each within 24, and ignores the top one. The tolerance leaves
  // room for compression and scaling.
  const auto near = [](std::uint32_t pixel, std::uint32_t colour) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) -
                   static_cast<int>((colour >> shift) & 0xFF)) > 24) {
        return false;
      }
    }
    return true;
  };
  const auto boxEdgeShown = [&](const texture::Frame& frame) {
    // Frame pixels per CSS pixel: 1 for a frame 500 wide, 2 for 1000. Other widths, such as the
    // 800 of a frame from before the resize, are refused along with heights that do not match.
    const int perCss = frame.width / 500;
    if ((frame.width != 500 && frame.width != 1000) || frame.height != 300 * perCss) return false;
    // Looks four CSS pixels to each side of the edge at 100, in a row inside the box. In a frame
    // 1000 wide these are columns 192 and 208 of row 250: white page on the left, the box's colour
    // on the right.
    return near(pixelAt(frame, 96 * perCss, 125 * perCss), 0xFFFFFFFFu) &&
           near(pixelAt(frame, 104 * perCss, 125 * perCss), 0xFF3366CCu);
  };
  bool shown = false;
  // Frames arrive some time after the resize, so the newest one is looked at every 50 ms, up to
  // 300 times or about 15 seconds.
  for (int i = 0; i < 300 && !shown; ++i) {
    const auto frame = w->harness->registry().peekFrame(view->textureId());
    shown = frame && boxEdgeShown(*frame);
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto last = w->harness->registry().peekFrame(view->textureId());
  EXPECT_TRUE(shown) << "no frame with the box at CSS 100, last "
                     << (last ? std::to_string(last->width) + "x" + std::to_string(last->height)
                              : "none");
  // The zoom has to be a number; a text that looks like one is refused.
  EXPECT_EQ(view->call(method::kSetZoom, "2").errorCode, protocol::error_code::kBadArguments);
}

// Takes the browser and the servers down after the last test while main is still running. Left to
// the global's own destructor, that would happen during static destruction, when other globals
// they use may already be gone.
class WorldEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { world.reset(); }
};

}  // namespace
}  // namespace webview_test

// The program has its own main in order to register the environment. GoogleTest takes ownership of
// it, so it is not deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new webview_test::WorldEnvironment);
  return RUN_ALL_TESTS();
}
