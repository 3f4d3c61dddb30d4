#pragma once

// One browser, demo portal and page server shared by the tests of this program: starting a
// browser costs seconds, and CI has two cores.

#include <memory>
#include <string>

#include "host_harness.h"
#include "local_page_server.h"
#include "tests/support/demo_portal.h"

namespace webview_test {

struct SharedBrowser {
  testing_support::DemoPortal portal;  // trusted: its certificate's key is in trustedSpki
  LocalPageServer pages;               // trusted on 127.0.0.1, untrusted on localhost
  std::unique_ptr<HostHarness> harness;
};

// Starts everything on first use; fails the calling test (and returns nullptr) when it cannot.
SharedBrowser* sharedBrowser();
void stopSharedBrowser();

}  // namespace webview_test
