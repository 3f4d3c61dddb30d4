#include "shared_browser.h"

#include <gtest/gtest.h>

#include "test_frame_source.h"

namespace webview_test {

namespace {
std::unique_ptr<SharedBrowser> shared;
bool failedToStart = false;

// The display source serves the first view of a host; every test gets a host of its own then,
// so that each test's view is the one on the display.
std::string currentTest() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return test ? std::string(test->test_suite_name()) + "." + test->name() : std::string();
}
std::string hostTest;

host::HostOptions sharedHostOptions(const SharedBrowser& browser) {
  return testHostOptions({browser.portal.origin(), browser.pages.origin()},
                         {browser.portal.spki()});
}

}  // namespace

SharedBrowser* sharedBrowser() {
  if (shared && displaySourceRequested() && hostTest != currentTest()) {
    shared->harness.reset();
    shared->harness = std::make_unique<HostHarness>(sharedHostOptions(*shared));
    hostTest = currentTest();
  }
  if (shared) return shared.get();
  if (failedToStart) {
    ADD_FAILURE() << "the shared browser could not be started (see the first failure)";
    return nullptr;
  }
  auto candidate = std::make_unique<SharedBrowser>();
  std::string error;
  if (!candidate->portal.start(&error)) {
    failedToStart = true;
    ADD_FAILURE() << "demo portal: " << error;
    return nullptr;
  }
  if (!candidate->pages.start(TEST_PAGES_DIR, &error)) {
    failedToStart = true;
    ADD_FAILURE() << "page server: " << error;
    return nullptr;
  }
  candidate->harness = std::make_unique<HostHarness>(sharedHostOptions(*candidate));
  hostTest = currentTest();
  shared = std::move(candidate);
  return shared.get();
}

void stopSharedBrowser() { shared.reset(); }

}  // namespace webview_test
