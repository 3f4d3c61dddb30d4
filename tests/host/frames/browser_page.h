#pragma once

// A real headless Chromium with one page target attached (flat session), for the frame tests
// and the frame benchmark.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/thread_task_runner.h"
#include "host/devtools/browser_process.h"

namespace frames_test {

struct CallOutcome {
  host::Json result;  // null on error
  std::optional<base::Error> error;
};

// Sends a command and waits for its answer (at most 20 s, then an error outcome).
CallOutcome call(host::DevToolsSession& session, const std::string& method,
                 host::Json params = host::Json::object());

class TestBrowser {
 public:
  // nullptr with *error when the browser does not start. `trustedSpki`: certificate key hashes
  // to accept (the demo portal's).
  static std::unique_ptr<TestBrowser> launch(std::string* error,
                                             std::vector<std::string> trustedSpki = {});
  ~TestBrowser();

  // A new page target, attached, Page enabled, showing `url` once loaded.
  std::shared_ptr<host::DevToolsSession> openPage(const std::string& url, std::string* error);
  void closePage(const host::DevToolsSession& session);
  std::shared_ptr<base::ThreadTaskRunner> runner() const { return runner_; }

 private:
  TestBrowser() = default;
  std::string profileDir_;
  std::shared_ptr<base::ThreadTaskRunner> runner_;
  std::unique_ptr<host::BrowserProcess> browser_;
};

// A data: URL for an HTML document.
std::string htmlUrl(const std::string& html);

// Evaluates a script in the page (fire and wait; the result is ignored).
void evaluate(host::DevToolsSession& session, const std::string& expression);

}  // namespace frames_test
