// Navigation, page events and command errors against real headless Chromium.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "shared_browser.h"

namespace webview_test {
namespace {

// The tests here use state 1 for loading and 2 for loaded.
bool isLoadingState(const Value& value, int state) { return value == Value(state); }

// A loopback port that nothing listens on.
int closedPort() {
  // The zeroed address leaves the port at 0, so bind() makes the kernel choose a free one, which
  // getsockname() then reads back. The socket never listens, so a connection to that port is
  // refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The pixel at (x, y) of the newest frame as 0xRRGGBB.
std::optional<std::uint32_t> pixelAt(const texture::Frame& frame, int x, int y) {
  // Gives nothing for a frame without pixels or a point past the right or bottom edge; x and y
  // must not be negative.
  if (!frame.pixels || x >= frame.width || y >= frame.height) return std::nullopt;
  std::uint32_t argb = 0;
  // Rows are stride bytes apart, which need not equal width * 4. Copying the four bytes avoids
  // reading an integer through a pointer that may not be aligned for it.
  std::memcpy(&argb, frame.pixels->data() + y * frame.stride + x * 4, 4);
  return argb & 0xFFFFFF;
}

// Compares the colour channels one by one with a tolerance of 16. Against 0x2a6fd6, a blue of 0xc6
// still passes and 0xc5 does not. Comparing the whole numbers would instead make one step of red
// count as 65536.
bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
        16) {
      return false;
    }
  }
  return true;
}

TEST(HostNavigation, InitializeGivesATextureAndFramesComeAtTheSurfaceScale) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  auto view = shared->harness->openView();
  ASSERT_TRUE(view);
  EXPECT_GT(view->textureId(), 0);
  // A logical size of 200 x 150 at scale 2 has to give frames of 400 x 300 pixels.
  ASSERT_TRUE(view->ok(method::kSetSize, List{200.0, 150.0, 2.0}));
  ASSERT_TRUE(view->load(shared->pages.url("/page_a.html")));

  // Page A is blue (#2a6fd6) all over; frames are 2x the logical size.
  std::optional<texture::Frame> frame;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    frame = shared->harness->registry().peekFrame(view->textureId());
    // Frames from before the resize or the load may still be the newest, so both size and colour
    // have to match before the loop ends. The point (300, 250) lies outside 200 x 150, so a page
    // painted at scale 1 in the corner of a large frame would not pass.
    if (frame && frame->width == 400 && frame->height == 300 &&
        near(pixelAt(*frame, 300, 250).value_or(0), 0x2a6fd6)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The loop also ends at its deadline, so the conditions are checked again here to say which one
  // failed.
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 400);
  EXPECT_EQ(frame->height, 300);
  EXPECT_TRUE(near(pixelAt(*frame, 300, 250).value_or(0), 0x2a6fd6))
      << std::hex << pixelAt(*frame, 300, 250).value_or(0);
}

// The resident memory of this process (the host and the UI side), in bytes.
std::size_t residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number starts after the six characters of "VmRSS:". stoul() skips the blanks before it
    // and stops at the unit; the kernel reports kilobytes, hence the factor 1024.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// A page that keeps changing a huge title: the UI is told only the start of each, and nothing
// of the page's text piles up.
// (Each change of an 8 MB title costs the browser itself a fifth of a second: a few dozen show
// whether any is kept.)
TEST(HostNavigation, AHugeTitleChangedOverAndOverLeavesMemoryFlat) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  auto view = shared->harness->openView();
  ASSERT_TRUE(view);
  // Measured once the view is open, so that opening it does not count as growth.
  const std::size_t before = residentBytes();
  const std::size_t mark = view->events().size();
  ASSERT_TRUE(view->load(shared->pages.url("/title_flood.html")));
  ASSERT_TRUE(view->events().waitForMessage([](const Json& m) { return m.contains("flooded"); },
                                            mark, std::chrono::seconds(40)));
  // Waiting for the final title, in addition to the page's own message, makes sure the title
  // reports have caught up before they are counted.
  ASSERT_TRUE(view->events().waitFor(
      event::kTitleChanged, [](const Value& v) { return v.asString() == "Settled"; }, mark));
  std::size_t titles = 0;
  std::size_t longest = 0;
  for (const Value& e : view->events().snapshot()) {
    const auto& fields = e.asMap();
    if (fields.find("type")->asString() != event::kTitleChanged) continue;
    ++titles;
    longest = std::max(longest, fields.find("value")->asString().size());
  }
  // Without a minimum number of titles, the length check below could pass because hardly any had
  // been reported.
  EXPECT_GT(titles, 10u);
  EXPECT_LE(longest, 1024u);
  // One whole title kept anywhere would be 8 MB; all of them, 200 MB.
  EXPECT_LT(residentBytes(), before + (32u << 20)) << before << " bytes before";
}

TEST(HostNavigation, ReportsUrlLoadingTitleAndHistory) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  auto view = shared->harness->openView();
  ASSERT_TRUE(view);
  EventLog& events = view->events();
  const std::string a = shared->pages.url("/page_a.html");
  const std::string b = shared->pages.url("/page_b.html");

  // Nothing to go back to in a new view: nothing happens.
  EXPECT_TRUE(view->ok(method::kGoBack));

  // The mark is the length of the log before the command. The waits that follow look only at later
  // events, and as they share one mark, the URL, title and loading events may arrive in any order.
  std::size_t mark = events.size();
  ASSERT_TRUE(view->load(a));
  EXPECT_TRUE(events.waitFor(
      event::kLoadingStateChanged, [](const Value& v) { return isLoadingState(v, 1); }, mark));
  EXPECT_TRUE(events.waitFor(
      event::kUrlChanged, [&](const Value& v) { return v == Value(a); }, mark));
  EXPECT_TRUE(events.waitFor(
      event::kTitleChanged, [](const Value& v) { return v == Value("Page A"); }, mark));

  mark = events.size();
  ASSERT_TRUE(view->load(b));
  EXPECT_TRUE(events.waitFor(
      event::kUrlChanged, [&](const Value& v) { return v == Value(b); }, mark));
  EXPECT_TRUE(events.waitFor(
      event::kTitleChanged, [](const Value& v) { return v == Value("Page B"); }, mark));
  // The whole map is compared: after a second page there is a way back, and none forward.
  EXPECT_TRUE(events.waitFor(
      event::kHistoryChanged,
      [](const Value& v) {
        return v == Value(Map{{"canGoBack", true}, {"canGoForward", false}});
      },
      mark));

  mark = events.size();
  ASSERT_TRUE(view->ok(method::kGoBack));
  EXPECT_TRUE(events.waitFor(
      event::kUrlChanged, [&](const Value& v) { return v == Value(a); }, mark));
  EXPECT_TRUE(events.waitFor(
      event::kTitleChanged, [](const Value& v) { return v == Value("Page A"); }, mark));
  EXPECT_TRUE(events.waitFor(
      event::kHistoryChanged,
      [](const Value& v) {
        // The kind is checked first because asMap() is meant for maps; a value of another kind
        // simply does not match.
        const auto* forward = v.isMap() ? v.asMap().find("canGoForward") : nullptr;
        return forward != nullptr && *forward == Value(true);
      },
      mark));

  // A same-document navigation changes the URL without loading.
  mark = events.size();
  ASSERT_TRUE(view->ok(method::kLoadUrl, a + "#part"));
  EXPECT_TRUE(events.waitFor(
      event::kUrlChanged, [&](const Value& v) { return v == Value(a + "#part"); }, mark));
  // An empty predicate accepts any value: what matters here is that the history is reported at
  // all.
  EXPECT_TRUE(events.waitFor(event::kHistoryChanged, {}, mark));

  mark = events.size();
  ASSERT_TRUE(view->ok(method::kReload));
  EXPECT_TRUE(events.waitFor(
      event::kLoadingStateChanged, [](const Value& v) { return isLoadingState(v, 1); }, mark));
  EXPECT_TRUE(events.waitFor(
      event::kLoadingStateChanged, [](const Value& v) { return isLoadingState(v, 2); }, mark));

  // Every event's value has exactly the kind the UI expects.
  for (const Value& e : events.snapshot()) {
    // This pass covers the view's whole log, including events that no wait above looked at. Types
    // not named in the branches are left unchecked.
    const std::string& type = e.asMap().find("type")->asString();
    const Value& value = *e.asMap().find("value");
    if (type == event::kUrlChanged || type == event::kTitleChanged ||
        type == event::kSecurityStateChanged) {
      EXPECT_TRUE(value.isString()) << e.toString();
    } else if (type == event::kLoadingStateChanged) {
      EXPECT_TRUE(value.isInt()) << e.toString();
    } else if (type == event::kHistoryChanged) {
      // An assertion that stops the test, since the two lookups after it need a map.
      ASSERT_TRUE(value.isMap()) << e.toString();
      EXPECT_TRUE(value.asMap().find("canGoBack")->isBool()) << e.toString();
      EXPECT_TRUE(value.asMap().find("canGoForward")->isBool()) << e.toString();
    }
  }
}

// The page being left may finish its load while the next page is still on its way: the view
// loads until that one has.
TEST(HostNavigation, TheNextPageLoadsThoughThePageItLeavesFinishesMeanwhile) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  auto view = shared->harness->openView();
  ASSERT_TRUE(view);
  EventLog& events = view->events();
  const std::string leaving = shared->pages.url("/slow_image.html");
  const std::string next = shared->pages.url("/slow/3000/page");
  ASSERT_TRUE(view->ok(method::kLoadUrl, leaving));
  // The title shows that the page to be left is in place, so its load can still finish while the
  // next one is under way. Waiting for its full load here would remove the overlap this test is
  // about.
  ASSERT_TRUE(events.waitFor(event::kTitleChanged,
                             [](const Value& v) { return v == Value("Slow image"); }));
  const std::size_t mark = events.size();
  ASSERT_TRUE(view->ok(method::kLoadUrl, next));
  ASSERT_TRUE(events.waitFor(
      event::kLoadingStateChanged, [](const Value& v) { return isLoadingState(v, 2); }, mark,
      std::chrono::seconds(8)));
  const std::vector<Value> seen = events.snapshot();
  // The log's size stands for "not found", and comparing with it in the loop keeps the first match
  // of each kind. Starting at the mark leaves out what the old page reported before the second
  // command.
  std::size_t committed = seen.size();
  std::size_t loaded = seen.size();
  for (std::size_t i = mark; i < seen.size(); ++i) {
    const Map& e = seen[i].asMap();
    if (committed == seen.size() && *e.find("type") == Value(event::kUrlChanged) &&
        *e.find("value") == Value(next)) {
      committed = i;
    }
    if (loaded == seen.size() && *e.find("type") == Value(event::kLoadingStateChanged) &&
        isLoadingState(*e.find("value"), 2)) {
      loaded = i;
    }
  }
  // With the new URL at index 7 and the loaded state at 9 this passes; a loaded state at 5 would
  // belong to the old page. A URL that was never reported keeps the log's size as its index and
  // fails too.
  EXPECT_LT(committed, loaded) << "loaded before the next page came";
}

TEST(HostNavigation, FailedLoadsReportTheirErrorStatus) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  auto view = shared->harness->openView();
  ASSERT_TRUE(view);
  const struct {
    std::string url;
    int status;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", 12},  // CannotConnect
      {"https://127.0.0.1:1/", 12},                                    // unsafe port
      {"https://portal.does-not-exist.invalid/", 13},                  // HostNameNotResolved
  };
  for (const auto& c : cases) {
    // Two cases expect the same status 12, so without a fresh mark the second could be satisfied
    // by the error of the first.
    const std::size_t mark = view->events().size();
    // The command itself succeeds even though the load will fail; the failure arrives later as an
    // event.
    EXPECT_TRUE(view->ok(method::kLoadUrl, c.url)) << c.url;
    const auto status = view->events().waitFor(event::kOnLoadError, {}, mark);
    ASSERT_TRUE(status) << c.url;
    EXPECT_EQ(*status, Value(c.status)) << c.url;
    // The address bar shows what failed, not the browser's error page.
    EXPECT_TRUE(view->events().waitFor(
        event::kUrlChanged, [&](const Value& v) { return v == Value(c.url); }, mark))
        << c.url;
  }
}

TEST(HostNavigation, CertificatesDecideTheSecurityState) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  auto view = shared->harness->openView();
  ASSERT_TRUE(view);
  std::size_t mark = view->events().size();
  ASSERT_TRUE(view->load(shared->portal.url("/tavrin/static.php")));
  EXPECT_TRUE(view->events().waitFor(
      event::kSecurityStateChanged, [](const Value& v) { return v == Value("secure"); }, mark));

  // The same server software with a certificate nobody trusts.
  TempDir certDir;
  testing_support::DemoPortalOptions options;
  // A certificate directory of its own keeps this server apart from the shared portal, whose
  // certificate the browser accepts above.
  options.certDir = certDir.path();
  testing_support::DemoPortal untrusted(options);
  std::string error;
  ASSERT_TRUE(untrusted.start(&error)) << error;
  mark = view->events().size();
  EXPECT_TRUE(view->ok(method::kLoadUrl, untrusted.url("/tavrin/static.php")));
  const auto status = view->events().waitFor(event::kOnLoadError, {}, mark);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, Value(5));  // CertificateIsInvalid
  // In place of the browser's warning, whose "proceed" would open the untrusted server, the
  // app's notice; the address is still the one that failed.
  EXPECT_TRUE(view->events().waitFor(
      event::kTitleChanged, [](const Value& v) { return v == Value("Not a safe connection"); },
      mark));
  // With no predicate this takes any URL event after the mark, so the notice's own address
  // reported in place of the failed one would show up as a mismatch.
  EXPECT_EQ(view->events().waitFor(event::kUrlChanged, {}, mark),
            Value(untrusted.url("/tavrin/static.php")));
}

TEST(HostNavigation, RefusesBadUrlsAndMalformedCommands) {
  auto* shared = sharedBrowser();
  ASSERT_TRUE(shared);
  auto view = shared->harness->openView();
  ASSERT_TRUE(view);
  // Two kinds of refusal are told apart. A string that is a URL of a forbidden scheme gives
  // kInvalidUrl, while a wrong type, a missing entry or a value out of range gives kBadArguments.
  // An unknown method is not an error but "not implemented".
  const struct {
    const char* method;
    Value arguments;
    const char* code;  // nullptr: not implemented
  } cases[] = {
      {method::kLoadUrl, "file:///etc/passwd", protocol::error_code::kInvalidUrl},
      {method::kLoadUrl, "javascript:alert(1)", protocol::error_code::kInvalidUrl},
      {method::kLoadUrl, 42, protocol::error_code::kBadArguments},
      {method::kSetSize, List{800.0}, protocol::error_code::kBadArguments},
      {method::kSetCursorPos, Map{{"x", 1.0}}, protocol::error_code::kBadArguments},
      {method::kSetPointerButton, Map{{"button", 9}, {"isDown", true}},
       protocol::error_code::kBadArguments},
      {method::kSetPointerUpdate, List{1, 3, 0.0, 0.0, 1.0, 1.0},
       protocol::error_code::kBadArguments},
      {method::kKeyEvent, Map{{"type", "keyPress"}}, protocol::error_code::kBadArguments},
      {"openDevTools", Value(), nullptr},
  };
  // The cases share one view, so a refused command must leave it able to answer the next.
  for (const auto& c : cases) {
    const MethodResult result = view->call(c.method, c.arguments);
    if (c.code == nullptr) {
      EXPECT_EQ(result.kind, MethodResult::Kind::NotImplemented) << c.method;
    } else {
      EXPECT_EQ(result.kind, MethodResult::Kind::Error) << c.method << " " << describe(result);
      EXPECT_EQ(result.errorCode, c.code) << c.method << " " << c.arguments.toString();
      EXPECT_TRUE(result.errorMessage && !result.errorMessage->empty()) << c.method;
    }
  }
}

}  // namespace
}  // namespace webview_test
