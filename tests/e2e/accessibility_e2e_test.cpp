// The app through the desktop's accessibility: a session bus and the AT-SPI registry of the
// test's own, the app with Qt's accessibility on, and an AT-SPI client (atspi_journey.py) that
// reads the page's tree, follows focus and signs in without mouse or typing.

#include <filesystem>

#include "portal_fixture.h"

namespace e2e {
namespace {

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kPython = "/usr/bin/python3";

class AccessibilityEndToEnd : public PortalEndToEnd {
 protected:
  void SetUp() override {
    PortalEndToEnd::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    for (const char* program : {kDbusDaemon, kBusLauncher}) {
      if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not installed";
    }
    if (!runCommand({kPython, "-c", "import pyatspi"}).has_value()) {
      GTEST_SKIP() << "python3-pyatspi is not installed";
    }
    // A session bus for the app, the registry and the client alone.
    const std::string socket = workDir_ + "/session-bus";
    busAddress_ = "unix:path=" + socket;
    ChildOptions bus;
    bus.args = {kDbusDaemon, "--session", "--nofork", "--address=" + busAddress_};
    bus.logFile = workDir_ + "/session-bus.log";
    std::string error;
    ASSERT_TRUE(bus_.start(bus, &error)) << error;
    ASSERT_TRUE(poll([&] { return std::filesystem::exists(socket); }, 10s, 20ms))
        << "the session bus did not start";

    ChildOptions launcher;
    launcher.args = {kBusLauncher, "--launch-immediately"};
    launcher.environment = busEnvironment();
    launcher.logFile = workDir_ + "/at-spi.log";
    ASSERT_TRUE(launcher_.start(launcher, &error)) << error;

    appEnvironment_ = busEnvironment();
    appEnvironment_["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
  }

  void TearDown() override {
    // The app first, while its bus is still there.
    app_.stop(5s);
    launcher_.stop(2s);
    bus_.stop(2s);
    PortalEndToEnd::TearDown();
  }

  std::map<std::string, std::optional<std::string>> busEnvironment() const {
    auto environment = display_.clientEnvironment();
    environment["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
    environment["XDG_RUNTIME_DIR"] = runtimeDir();
    environment["HOME"] = homeDir();
    environment["NO_AT_BRIDGE"] = std::nullopt;
    return environment;
  }

  // Starts the app and runs one journey of atspi_journey.py against it.
  void runJourney(const std::string& journey) {
    std::filesystem::create_directories(runtimeDir());
    std::filesystem::permissions(runtimeDir(), std::filesystem::perms::owner_all);
    startApp();
    // The keyboard's focus too, for the keys the client presses.
    ASSERT_NO_FATAL_FAILURE(takeWindow());

    ChildOptions client;
    client.args = {kPython, ATSPI_JOURNEY_SCRIPT, journey};
    client.environment = busEnvironment();
    client.logFile = workDir_ + "/atspi-" + journey + ".log";
    ChildProcess process;
    std::string error;
    ASSERT_TRUE(process.start(client, &error)) << error;
    const std::optional<int> status = process.waitForExit(120s);
    std::ifstream log(client.logFile);
    const std::string output((std::istreambuf_iterator<char>(log)), {});
    std::printf("%s", output.c_str());
    ASSERT_TRUE(status.has_value()) << "the AT-SPI client did not finish";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output;
  }

  std::string busAddress_;
  ChildProcess bus_;
  ChildProcess launcher_;
};

TEST_F(AccessibilityEndToEnd, SignInThroughTheAccessibilityTree) { runJourney("sign-in"); }

TEST_F(AccessibilityEndToEnd, ControlsTheBackButtonAndAChildWindowThroughTheTree) {
  runJourney("controls");
  // The child window the journey opened is still open: SIGTERM ends the app all the same.
  const std::optional<int> status = app_.terminate(5s);
  ASSERT_TRUE(status.has_value()) << "the app did not end on SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
}  // namespace e2e
