/*
 * Turns DemoPortalOptions into a command line for the Python portal server and hands the process
 * to ServerProcess, which also supplies the port, origin and URLs. start() must obtain the
 * certificate first, because the server is given the paths of its files.
 */
#include "tests/support/demo_portal.h"

#include <utility>
#include <vector>

#ifndef PORTAL_SOURCE_DIR
#error "PORTAL_SOURCE_DIR must name the source checkout"
#endif
#ifndef PORTAL_DEMO_CERT_DIR
#error "PORTAL_DEMO_CERT_DIR must name the shared demo certificate folder"
#endif
#ifndef PORTAL_PYTHON3
#define PORTAL_PYTHON3 "/usr/bin/python3"
#endif

namespace testing_support {

// certDir_ is read from options_, since the parameter has been moved from; options_ must stay
// declared before it.
DemoPortal::DemoPortal(DemoPortalOptions options)
    : options_(std::move(options)),
      certDir_(options_.certDir.empty() ? defaultCertDir() : options_.certDir) {}

DemoPortal::~DemoPortal() { stop(); }

std::string DemoPortal::sourceDir() { return PORTAL_SOURCE_DIR; }

std::string DemoPortal::defaultCertDir() { return PORTAL_DEMO_CERT_DIR; }

std::string DemoPortal::origin() const { return server_.origin(); }

std::string DemoPortal::url(std::string_view path) const { return server_.url(path); }

std::string DemoPortal::certFile() const { return certDir_ + "/cert.pem"; }

bool DemoPortal::start(std::string* error) {
  // Gives a caller that passed no error string a local one, so the calls below can be handed a
  // valid pointer.
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (isRunning()) return true;
  if (!demoCertificate(certDir_, &spki_, error)) return false;

  std::vector<std::string> args = {PORTAL_PYTHON3,
                                   sourceDir() + "/tests/fixtures/demo_portal/server.py",
                                   "--port",
                                   std::to_string(options_.port),
                                   "--cert",
                                   certDir_ + "/cert.pem",
                                   "--key",
                                   certDir_ + "/key.pem",
                                   "--exit-on-stdin-eof"};
  // Options left empty add no flag, so the server's own defaults apply. Default options add just
  // --no-auth here, as requireSignIn starts out false.
  if (!options_.requireSignIn) args.push_back("--no-auth");
  if (!options_.user.empty()) args.insert(args.end(), {"--user", options_.user});
  if (!options_.password.empty()) args.insert(args.end(), {"--password", options_.password});
  if (!options_.landingPage.empty()) args.insert(args.end(), {"--landing", options_.landingPage});

  return server_.start(args, "demo portal server", error);
}

void DemoPortal::stop() { server_.stop(); }

}  // namespace testing_support
