// The browser process with real Chromium: launch, pages over real HTTPS with and without the
// trusted key, a command round trip through an attached target, and proof that no process of
// its tree outlives the browser object or the app.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "base/thread_task_runner.h"
#include "host/devtools/browser_process.h"
#include "tests/host/devtools/process_scan.h"
#include "tests/host/devtools/recorder.h"
#include "tests/support/demo_portal.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing::ProcessIdentity;
using testing::Recorder;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Waits for one command's outcome; a hang becomes a test failure, not a stuck test.
struct Outcome {
  Json result;
  std::optional<base::Error> error;
};
Outcome call(DevToolsConnection& connection, const std::string& method, Json params,
             const std::string& sessionId = {}) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  connection.send(method, std::move(params), sessionId, [promise](base::Result<Json> reply) {
    promise->set_value(reply ? Outcome{*reply, std::nullopt} : Outcome{Json(), reply.error()});
  });
  if (future.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << method << " never answered";
    return {Json(), base::Error{base::ErrorCode::kTimeout, "no answer", method}};
  }
  return future.get();
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/devtools-browser-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    profile = root + "/nested/profile";
  }
  void TearDown() override {
    waitForDroppedBrowsers(profile);  // it may still be writing to its profile
    std::filesystem::remove_all(root);
  }

  std::unique_ptr<BrowserProcess> launch(BrowserOptions options = {}) {
    options.profileDir = profile;
    const auto start = Clock::now();
    auto browser = BrowserProcess::launch(options, runner);
    if (!browser) {
      ADD_FAILURE() << browser.error().message;
      return nullptr;
    }
    std::printf("[ figures  ] launch took %lld ms\n", msSince(start));
    return std::move(*browser);
  }

  // A fresh page target, attached in flat mode.
  std::unique_ptr<DevToolsSession> attachToNewPage(BrowserProcess& browser,
                                                   const std::string& url = "about:blank") {
    auto connection = browser.connection();
    const Outcome target = call(*connection, "Target.createTarget", {{"url", url}});
    EXPECT_FALSE(target.error) << target.error->message;
    const Outcome attached =
        call(*connection, "Target.attachToTarget",
             {{"targetId", target.result.value("targetId", "")}, {"flatten", true}});
    EXPECT_FALSE(attached.error) << attached.error->message;
    return std::make_unique<DevToolsSession>(connection, attached.result.value("sessionId", ""));
  }

  // Where the page ended up once it left the initial about:blank.
  std::string settledLocation(DevToolsSession& session) {
    std::string location;
    for (const auto start = Clock::now(); msSince(start) < 20000;) {
      const Outcome answer =
          call(session.connection(), "Runtime.evaluate",
               {{"expression", "document.readyState === 'complete' ? location.href : ''"},
                {"returnByValue", true}},
               session.id());
      // Errors are expected while the page is being replaced (its context goes away).
      if (!answer.error && answer.result.contains("result")) {
        location = answer.result["result"].value("value", "");
      }
      if (!location.empty() && location != "about:blank") return location;
      std::this_thread::sleep_for(100ms);
    }
    return location;
  }

  // Every process of the browser's tree, found both ways: by ancestry and by the profile path
  // on its command line.
  std::vector<ProcessIdentity> browserTree(pid_t browserPid) {
    auto tree = testing::descendantsOf(browserPid);
    for (const auto& process : testing::processesWithArgument(profile)) {
      if (std::find(tree.begin(), tree.end(), process) == tree.end()) tree.push_back(process);
    }
    return tree;
  }

  void expectAllGone(const std::vector<ProcessIdentity>& tree) {
    for (const auto& process : tree) {
      EXPECT_FALSE(testing::stillRunning(process))
          << process.pid << " survived: " << testing::commandLineOf(process.pid);
    }
    EXPECT_TRUE(testing::processesWithArgument(profile).empty());
  }

  std::shared_ptr<base::ThreadTaskRunner> runner = std::make_shared<base::ThreadTaskRunner>();
  std::string root;
  std::string profile;
};

TEST_F(BrowserTest, LoadsThePortalWithItsTrustedKeyEvaluatesAndLeavesNothingBehind) {
  testing_support::DemoPortal portal;
  std::string error;
  ASSERT_TRUE(portal.start(&error)) << error;
  BrowserOptions options;
  options.trustedSpki = {portal.spki()};
  auto browser = launch(options);
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->version().value("product", "").rfind("Chrome/", 0), 0u)
      << browser->version().dump();
  struct stat info {};
  ASSERT_EQ(::stat(profile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // A page over the network: needs the network service up and the key accepted.
  const std::string login = portal.url("/tavrin/login.php");
  auto page = attachToNewPage(*browser, login);
  EXPECT_EQ(settledLocation(*page), login);
  page.reset();

  auto session = attachToNewPage(*browser);
  Recorder contexts;
  session->on("Runtime.executionContextCreated",
              [&](const Json& params) { contexts.add(params["context"].value("origin", "?")); });
  EXPECT_FALSE(call(*browser->connection(), "Runtime.enable", Json::object(), session->id()).error);
  EXPECT_EQ(contexts.waitFor(1).size(), 1u) << "session events are routed to the session";
  const Outcome sum = call(*browser->connection(), "Runtime.evaluate",
                           {{"expression", "1+1"}, {"returnByValue", true}}, session->id());
  ASSERT_FALSE(sum.error) << sum.error->message;
  EXPECT_EQ(sum.result["result"]["value"], 2);
  EXPECT_TRUE(browser->isRunning());

  const auto tree = browserTree(browser->pid());
  // The browser itself, its zygotes, a GPU and a network process, renderers.
  EXPECT_GE(tree.size(), 4u);
  session.reset();
  const auto start = Clock::now();
  browser.reset();
  std::printf("[ figures  ] drop took %lld ms\n", msSince(start));
  waitForDroppedBrowsers(profile);
  std::printf("[ figures  ] shutdown took %lld ms for %zu processes\n", msSince(start),
              tree.size());
  expectAllGone(tree);
}

// What the browser must not inherit from the app: a file to log its TLS keys to, the loader's
// settings, the app's PATH. It runs from Debian's fixed path, not whatever PATH finds first.
TEST_F(BrowserTest, RunsTheFixedBinaryWithoutTheAppsTlsKeyLogOrLoaderSettings) {
  const std::string keyLog = root + "/tls-keys";
  ::setenv("SSLKEYLOGFILE", keyLog.c_str(), 1);
  ::setenv("LD_LIBRARY_PATH", (root + "/lib").c_str(), 1);
  auto browser = launch();
  ::unsetenv("SSLKEYLOGFILE");
  ::unsetenv("LD_LIBRARY_PATH");
  ASSERT_TRUE(browser);

  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(browser->pid()) + "/exe"),
            "/usr/lib/chromium/chromium");
  std::ifstream file("/proc/" + std::to_string(browser->pid()) + "/environ");
  std::vector<std::string> environment;
  for (std::string entry; std::getline(file, entry, '\0');) environment.push_back(entry);
  auto named = [&](const std::string& name) {
    return std::find_if(environment.begin(), environment.end(), [&](const std::string& entry) {
             return entry.rfind(name + "=", 0) == 0;
           }) != environment.end();
  };
  ASSERT_TRUE(named("HOME")) << "not the browser's environment";
  EXPECT_FALSE(named("SSLKEYLOGFILE"));
  EXPECT_FALSE(named("LD_LIBRARY_PATH"));
  // The fixed search path, behind the refusing stand-ins for the desktop's launchers.
  const auto path =
      std::find_if(environment.begin(), environment.end(),
                   [](const std::string& entry) { return entry.rfind("PATH=", 0) == 0; });
  ASSERT_NE(path, environment.end());
  EXPECT_TRUE(path->ends_with(":/usr/bin:/bin")) << *path;
  EXPECT_NE(path->find("/desktop-launchers:"), std::string::npos) << *path;
}

// A sign-in form's password reaches the browser's events twice: the navigation's
// Network.requestWillBeSent (whatever maxPostDataSize says) and Fetch.requestPaused (always);
// the connection keeps both out of everything it hands on.
TEST_F(BrowserTest, NoEventHandedOnCarriesAFormsPostedPassword) {
  testing_support::DemoPortal portal;
  std::string startError;
  ASSERT_TRUE(portal.start(&startError)) << startError;
  BrowserOptions options;
  options.trustedSpki = {portal.spki()};
  auto browser = launch(options);
  ASSERT_TRUE(browser);
  auto page = attachToNewPage(*browser, portal.url("/tavrin/login.php"));
  ASSERT_EQ(settledLocation(*page), portal.url("/tavrin/login.php"));

  const std::string password = "Correct-Horse-7731";
  auto connection = browser->connection();
  Recorder events;
  Recorder posts;  // the events that told of the form's POST
  connection->subscribe(page->id(), [&](const std::string& method, const Json& params) {
    events.add(method + " " + params.dump());
    const Json& request = params.value("request", Json::object());
    if (request.value("method", "") == "POST" && request.value("hasPostData", false)) {
      posts.add(method);
    }
    if (method != "Fetch.requestPaused") return;
    connection->send("Fetch.continueRequest", {{"requestId", params.value("requestId", "")}},
                     page->id());
  });
  EXPECT_FALSE(call(*connection, "Network.enable", {{"maxPostDataSize", 1}}, page->id()).error);
  const Json requestStage = {{"urlPattern", "https://*"}, {"requestStage", "Request"}};
  EXPECT_FALSE(call(*connection, "Fetch.enable",
                    {{"handleAuthRequests", true}, {"patterns", Json::array({requestStage})}},
                    page->id())
                   .error);
  EXPECT_FALSE(call(*connection, "Runtime.evaluate",
                    {{"expression", "username.value = 'ada'; password.value = '" + password +
                                        "'; document.forms[0].submit()"}},
                    page->id())
                   .error);
  const auto told = posts.waitFor(2);
  EXPECT_EQ(std::set<std::string>(told.begin(), told.end()),
            (std::set<std::string>{"Fetch.requestPaused", "Network.requestWillBeSent"}))
      << "the form's POST was not seen: nothing was tested";
  // The server's answer (a wrong password) is in: every event of the request has come.
  bool answered = false;
  for (const auto start = Clock::now(); !answered && msSince(start) < 20000;) {
    const Outcome text =
        call(*connection, "Runtime.evaluate",
             {{"expression", "document.body.innerText"}, {"returnByValue", true}}, page->id());
    answered = !text.error && text.result.contains("result") &&
               text.result["result"].value("value", "").find("Wrong username") != std::string::npos;
    if (!answered) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(answered);

  for (const std::string& event : events.waitFor(1)) {
    EXPECT_EQ(event.find(password), std::string::npos) << event.substr(0, 300);
  }
}

TEST_F(BrowserTest, UntrustedCertificateIsRefusedAndAKilledBrowserFailsPendingCalls) {
  testing_support::DemoPortal portal;
  std::string startError;
  ASSERT_TRUE(portal.start(&startError)) << startError;
  auto browser = launch();
  ASSERT_TRUE(browser);
  // Without the key the same server is refused: no general certificate exception exists.
  auto session = attachToNewPage(*browser, portal.url("/tavrin/login.php"));
  EXPECT_EQ(settledLocation(*session).rfind("chrome-error://", 0), 0u);

  Recorder closes;
  browser->connection()->setCloseHandler([&](const std::string& reason) { closes.add(reason); });
  auto never = std::make_shared<std::promise<std::optional<base::Error>>>();
  session->send("Runtime.evaluate",
                {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}},
                [never](base::Result<Json> reply) {
                  never->set_value(reply ? std::nullopt : std::optional(reply.error()));
                });
  auto outcome = never->get_future();
  std::this_thread::sleep_for(100ms);  // let the call reach the renderer
  const auto tree = browserTree(browser->pid());

  const auto killedAt = Clock::now();
  ASSERT_EQ(::kill(browser->pid(), SIGKILL), 0);
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready) << "the pending call hangs";
  std::printf("[ figures  ] pending call failed %lld ms after SIGKILL\n", msSince(killedAt));
  const auto error = outcome.get();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, base::ErrorCode::kClosed);
  EXPECT_EQ(error->method, "Runtime.evaluate");
  EXPECT_EQ(error->message, "Browser connection closed: pipe closed by the browser");
  EXPECT_EQ(closes.waitFor(1), (std::vector<std::string>{"pipe closed by the browser"}));

  for (int i = 0; i < 100 && browser->isRunning(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(browser->isRunning());
  EXPECT_EQ(browser->exitDescription().rfind("chromium was killed by signal 9", 0), 0u)
      << browser->exitDescription();
  // The helpers are already gone too, before the object is destroyed.
  expectAllGone(tree);
  session.reset();
  browser.reset();
}

TEST_F(BrowserTest, AppKilledWithSigkillLeavesNoBrowserProcess) {
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::execl(BROWSER_HOLDER_PATH, BROWSER_HOLDER_PATH, profile.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(output[1]);
  std::string line;
  for (char c = 0; c != '\n';) {
    pollfd readable{output[0], POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 30000), 1) << "the holder never got ready: " << line;
    ASSERT_EQ(::read(output[0], &c, 1), 1) << "the holder died: " << line;
    line += c;
  }
  ::close(output[0]);
  ASSERT_EQ(line.rfind("ready ", 0), 0u) << line;
  const pid_t browserPid = std::stoi(line.substr(6));
  const auto tree = browserTree(browserPid);
  ASSERT_GE(tree.size(), 3u);

  const auto killedAt = Clock::now();
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  // Everything with the profile on its command line: the browser, its helpers, and the
  // guardian (a fork of the holder).
  while (!testing::processesWithArgument(profile).empty() && msSince(killedAt) < 15000) {
    std::this_thread::sleep_for(50ms);
  }
  std::printf("[ figures  ] browser tree gone %lld ms after the app's SIGKILL\n",
              msSince(killedAt));
  expectAllGone(tree);
}

}  // namespace
}  // namespace host
