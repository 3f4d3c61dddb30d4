/*
 * Runs the tests, then stops the browser they share.
 */
#include <gtest/gtest.h>

#include "shared_browser.h"

namespace {

class SharedBrowserEnvironment : public ::testing::Environment {
 public:
  // GoogleTest calls this inside RUN_ALL_TESTS, so before static destructors run.
  void TearDown() override { webview_test::stopSharedBrowser(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SharedBrowserEnvironment);
  return RUN_ALL_TESTS();
}
