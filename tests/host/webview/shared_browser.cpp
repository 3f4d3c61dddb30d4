#include "shared_browser.h"

#include <gtest/gtest.h>

namespace webview_test {

namespace {
std::unique_ptr<SharedBrowser> shared;
bool failedToStart = false;
}  // namespace

SharedBrowser* sharedBrowser() {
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
  candidate->harness = std::make_unique<HostHarness>(testHostOptions(
      {candidate->portal.origin(), candidate->pages.origin()}, {candidate->portal.spki()}));
  shared = std::move(candidate);
  return shared.get();
}

void stopSharedBrowser() { shared.reset(); }

}  // namespace webview_test
