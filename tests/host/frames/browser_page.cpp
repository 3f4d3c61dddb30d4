/*
 * Runs a browser with a throwaway profile for tests and turns its asynchronous DevTools replies
 * into blocking calls. A test launches the browser, opens a page to get a session, and then sends
 * commands through that session. Every wait here is limited to 20 seconds. The thread that
 * delivers replies must not make these calls, as it would be waiting for itself.
 */
#include "browser_page.h"

#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>

namespace frames_test {

using namespace std::chrono_literals;
using host::Json;

namespace {

CallOutcome callOn(host::DevToolsConnection& connection, const std::string& method, Json params,
                   const std::string& sessionId) {
  // The callback shares the promise, so a reply that comes after the timeout still has somewhere
  // to go when this function has long returned.
  auto promise = std::make_shared<std::promise<CallOutcome>>();
  auto future = promise->get_future();
  connection.send(method, std::move(params), sessionId, [promise](base::Result<Json> reply) {
    promise->set_value(reply ? CallOutcome{*reply, std::nullopt}
                             : CallOutcome{Json(), reply.error()});
  });
  if (future.wait_for(20s) != std::future_status::ready) {
    return {Json(), base::Error{base::ErrorCode::kTimeout, "never answered", method}};
  }
  return future.get();
}

// Works byte by byte: a space becomes %20, and a two-byte UTF-8 letter such as C3 A9 becomes
// %C3%A9. The bytes must be unsigned, since a negative char would break both isalnum() and the
// index into kHex.
std::string percentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

}  // namespace

CallOutcome call(host::DevToolsSession& session, const std::string& method, Json params) {
  return callOn(session.connection(), method, std::move(params), session.id());
}

std::unique_ptr<TestBrowser> TestBrowser::launch(std::string* error,
                                                 std::vector<std::string> trustedSpki) {
  // Held by a unique_ptr from the start, so an early return also runs the destructor and removes
  // the folder.
  std::unique_ptr<TestBrowser> browser(new TestBrowser);
  std::string pattern = (std::filesystem::temp_directory_path() / "frames-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    *error = "mkdtemp failed";
    return nullptr;
  }
  // Set only once the folder exists; until then the empty path tells the destructor that there is
  // nothing to remove.
  browser->profileDir_ = pattern;
  browser->runner_ = std::make_shared<base::ThreadTaskRunner>();
  host::BrowserOptions options;
  options.profileDir = browser->profileDir_ + "/profile";
  options.trustedSpki = std::move(trustedSpki);
  auto launched = host::BrowserProcess::launch(options, browser->runner_);
  if (!launched) {
    *error = launched.error().message;
    return nullptr;
  }
  browser->browser_ = std::move(*launched);
  return browser;
}

TestBrowser::~TestBrowser() {
  // The browser is let go before its profile folder is deleted. Errors from the deletion go into a
  // variable, so the destructor doesn't throw.
  browser_.reset();
  std::error_code ignored;
  if (!profileDir_.empty()) std::filesystem::remove_all(profileDir_, ignored);
}

// The page is created blank and navigated last, when the session is attached, the load handler is
// set and page events are on. Navigating earlier could let the load event pass unseen.
std::shared_ptr<host::DevToolsSession> TestBrowser::openPage(const std::string& url,
                                                             std::string* error) {
  auto connection = browser_->connection();
  auto target = callOn(*connection, "Target.createTarget", {{"url", "about:blank"}}, "");
  if (target.error) {
    *error = target.error->message;
    return nullptr;
  }
  auto attached = callOn(*connection, "Target.attachToTarget",
                         {{"targetId", target.result["targetId"]}, {"flatten", true}}, "");
  if (attached.error) {
    *error = attached.error->message;
    return nullptr;
  }
  auto session = std::make_shared<host::DevToolsSession>(
      connection, attached.result["sessionId"].get<std::string>());
  auto loaded = std::make_shared<std::promise<void>>();
  // The handler stays on the session and runs again on later loads, but a promise can be set only
  // once. Both objects are shared because the handler outlives this call.
  auto once = std::make_shared<std::once_flag>();
  session->on("Page.loadEventFired",
              [loaded, once](const Json&) { std::call_once(*once, [&] { loaded->set_value(); }); });
  for (const char* method : {"Page.enable", "Runtime.enable"}) {
    if (auto outcome = call(*session, method); outcome.error) {
      *error = outcome.error->message;
      return nullptr;
    }
  }
  if (auto outcome = call(*session, "Page.navigate", {{"url", url}}); outcome.error) {
    *error = outcome.error->message;
    return nullptr;
  }
  if (loaded->get_future().wait_for(20s) != std::future_status::ready) {
    *error = "page never loaded";
    return nullptr;
  }
  return session;
}

// The session knows only its own id, so the browser is first asked which target it belongs to.
// Without that answer there is no target to name, and nothing is closed.
void TestBrowser::closePage(const host::DevToolsSession& session) {
  auto info = callOn(*browser_->connection(), "Target.getTargetInfo", Json::object(), session.id());
  if (info.error) return;
  callOn(*browser_->connection(), "Target.closeTarget",
         {{"targetId", info.result["targetInfo"]["targetId"]}}, "");
}

// Encoding matters here: a bare "#" in the HTML would start the URL's fragment and cut the page
// short.
std::string htmlUrl(const std::string& html) { return "data:text/html," + percentEncode(html); }

// Returns once the browser has answered or the wait has run out; the outcome is dropped, so use
// call() where the result matters.
void evaluate(host::DevToolsSession& session, const std::string& expression) {
  call(session, "Runtime.evaluate", {{"expression", expression}});
}

}  // namespace frames_test
