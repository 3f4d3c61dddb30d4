/*
 * Starts real X servers and judges them from outside: by running a stock client, by reading file
 * modes and /proc, and by watching processes end. Two things are followed through each way a
 * display can end, the server process and the folder that holds its cookie. The helpers report
 * failure as plain values (-1, 0 or an empty set), which the tests compare directly.
 */
#include "host/display/private_display.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "display_test_support.h"
#include "host/display/x_connection.h"
#include "host/process/guardian_reaper.h"

extern char** environ;

namespace {

using display_test::processGone;
using display_test::startDisplay;
using display_test::waitUntil;

// The exit code stays -1 if the client could not be started or was ended by a signal, so it is 0
// only after a normal, successful exit.
struct ClientRun {
  int exitCode = -1;
  std::string output;
};

// Runs xdpyinfo, a stock X client, as the browser will run: DISPLAY and XAUTHORITY only.
ClientRun runXdpyinfo(const std::string& display, const std::string& authorityFile) {
  std::vector<std::string> variables;
  // Inherited values are left out before the new ones go in, because with two entries of one name
  // it would be open which one the client finds.
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "DISPLAY=", 8) != 0 && std::strncmp(*entry, "XAUTHORITY=", 11) != 0) {
      variables.emplace_back(*entry);
    }
  }
  variables.push_back("DISPLAY=" + display);
  variables.push_back("XAUTHORITY=" + authorityFile);
  std::vector<char*> envp;
  // The pointers are taken only when the list is complete: adding a string may move the others and
  // leave earlier pointers dangling.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int output[2];
  if (::pipe(output) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  // Errors share the pipe with normal output, so a failed expectation can print what the client
  // complained about.
  posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  char name[] = "xdpyinfo";
  char* argv[] = {name, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, name, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  // With the parent's write end closed, read() returns 0 once the client's copies are gone.
  // Reading comes before waitpid(), since a client facing a full pipe would never exit.
  ClientRun run;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(output[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, got);
  ::close(output[0]);
  // Without a child there is nothing to wait for.
  if (spawned != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A path that can't be examined gives 0, which the tests below take to mean that it is gone. The
// mask drops the file type and keeps the permission bits.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Each open descriptor is a link in /proc, and a socket's link reads like "socket:[12345]". That
// is 14 characters, so substr(8, 5) leaves "12345". Entries that aren't links, such as "." and
// "..", make readlink() fail and are skipped. The set is empty if the folder can't be opened.
std::set<std::string> socketInodesOf(pid_t pid) {
  std::set<std::string> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return inodes;
  while (dirent* entry = ::readdir(dir)) {
    char target[256];
    const ssize_t length =
        ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    // readlink() adds no terminating zero, so the length has to be passed on.
    const std::string link(target, static_cast<std::size_t>(length));
    if (link.rfind("socket:[", 0) == 0) inodes.insert(link.substr(8, link.size() - 9));
  }
  ::closedir(dir);
  return inodes;
}

// Inodes of every TCP socket on the machine (both families), from the tenth column.
std::set<std::string> tcpSocketInodes() {
  std::set<std::string> inodes;
  // A table that doesn't exist, as on a machine without IPv6, yields no lines and adds nothing.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      for (int i = 0; i < 10 && fields >> field; ++i) {
      }
      inodes.insert(field);
    }
  }
  return inodes;
}

TEST(PrivateDisplay, ServesClientsWithItsCookieOnly) {
  auto display = startDisplay(640, 480);
  ASSERT_TRUE(display);
  EXPECT_EQ(display->name(), ":" + std::to_string(display->number()));
  EXPECT_TRUE(display->isRunning());
  EXPECT_EQ(display->access().cookie.size(), 16u);
  // Only the user may read the cookie.
  const std::string& authority = display->authorityFile();
  EXPECT_EQ(modeOf(authority), 0600u);
  EXPECT_EQ(modeOf(authority.substr(0, authority.rfind('/'))), 0700u);

  const ClientRun allowed = runXdpyinfo(display->name(), authority);
  EXPECT_EQ(allowed.exitCode, 0) << allowed.output;
  EXPECT_NE(allowed.output.find("640x480 pixels"), std::string::npos) << allowed.output;

  const ClientRun withoutCookie = runXdpyinfo(display->name(), "/dev/null");
  EXPECT_NE(withoutCookie.exitCode, 0) << withoutCookie.output;

  host::DisplayAccess wrongCookie = display->access();
  // Flipping the bits of one byte keeps the cookie's length but makes sure that it differs from
  // the real one.
  wrongCookie.cookie[0] ^= 0xff;
  const base::Result<Display*> refused = host::xdisplay::openDisplay(wrongCookie);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find(display->name()), std::string::npos)
      << refused.error().message;

  // Starting another display clears away dead ones' folders, never a live one's.
  auto other = startDisplay(64, 64);
  EXPECT_EQ(modeOf(authority), 0600u);
}

// Looks in two ways: no socket the server holds may appear in the kernel's TCP tables, and nothing
// may accept a connection on the port that X gives the display by convention, 6000 plus its number
// (6005 for display :5).
TEST(PrivateDisplay, ListensOnNoTcpPort) {
  auto display = startDisplay(320, 200);
  ASSERT_TRUE(display);
  const std::set<std::string> serverSockets = socketInodesOf(display->serverPid());
  // An empty set would let the loop below pass without having compared anything.
  ASSERT_FALSE(serverSockets.empty()) << "cannot see the server's sockets";
  for (const std::string& inode : tcpSocketInodes()) {
    EXPECT_EQ(serverSockets.count(inode), 0u) << "the server holds TCP socket " << inode;
  }

  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(probe, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(6000 + display->number()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(probe);
}

TEST(PrivateDisplay, EndsWithTheObject) {
  auto display = startDisplay(320, 200);
  ASSERT_TRUE(display);
  // The process id and the folder are noted now, because the object can't be asked after reset().
  const pid_t server = display->serverPid();
  const std::string folder =
      display->authorityFile().substr(0, display->authorityFile().rfind('/'));
  ASSERT_FALSE(processGone(server));
  display.reset();
  // The folder must be gone as soon as reset() returns, whereas the server gets until
  // waitUntilReaped() to end.
  EXPECT_EQ(modeOf(folder), 0u) << folder << " was left behind";
  host::waitUntilReaped();
  EXPECT_TRUE(processGone(server));
}

// A forked child owns the display and is killed with SIGKILL, so none of its destructors run. The
// server has to end all the same, and the folder left behind has to go when the next display
// starts in the same runtime folder.
TEST(PrivateDisplay, EndsWhenItsOwnerIsKilled) {
  // Crosses the pipe as raw bytes, so it holds its text in an array: a std::string would carry a
  // pointer into the other process's memory.
  struct Report {
    pid_t server = -1;
    char folder[512] = {};
  };
  // A runtime folder of this test's own: a display that other tests start meanwhile removes
  // the stale folders in its own.
  char runtimeDir[] = "/tmp/display-owner-killed-XXXXXX";
  // mkdtemp() writes the final name over the Xs, hence an array that can be changed.
  ASSERT_NE(::mkdtemp(runtimeDir), nullptr);
  host::PrivateDisplayOptions options;
  options.runtimeDir = runtimeDir;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    ::close(pipeFds[0]);
    auto display = host::PrivateDisplay::start(options);
    Report report;
    if (display) {
      report.server = (*display)->serverPid();
      const std::string& file = (*display)->authorityFile();
      // At most 511 characters are copied into the zeroed array, so a terminating zero remains;
      // copy() adds none itself.
      file.copy(report.folder, std::min(file.rfind('/'), sizeof report.folder - 1));
    }
    // Sent even when the start failed, with server still -1, so the parent gets an answer instead
    // of waiting.
    [[maybe_unused]] const ssize_t put = ::write(pipeFds[1], &report, sizeof report);
    // The child must not return into gtest, which would go on running tests in a second process.
    // Pausing also keeps the display alive until the kill.
    for (;;) ::pause();
  }
  ::close(pipeFds[1]);
  Report report;
  ASSERT_EQ(::read(pipeFds[0], &report, sizeof report), static_cast<ssize_t>(sizeof report));
  ::close(pipeFds[0]);
  ASSERT_GT(report.server, 0) << "the owner could not start a display";
  ASSERT_FALSE(processGone(report.server));

  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  EXPECT_TRUE(waitUntil([&] { return processGone(report.server); }))
      << "Xvfb " << report.server << " outlived its owner";

  // Nobody was left to remove the cookie's folder; the next display does.
  ASSERT_NE(modeOf(report.folder), 0u);
  options.width = options.height = 64;
  auto next = host::PrivateDisplay::start(options);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(modeOf(report.folder), 0u) << report.folder << " was left behind";
  // The display goes first, since rmdir() removes only an empty folder.
  next->reset();
  ::rmdir(runtimeDir);
}

// The code tells the stages apart: a program that can't be started gives kSystem, one that starts
// and exits at once gives kClosed, and a width of 0 gives kInvalidArgument. The message must also
// name the cause.
TEST(PrivateDisplay, ReportsWhyItCouldNotStart) {
  struct Case {
    const char* executable;
    int width;
    base::ErrorCode code;
    const char* expected;
  } cases[] = {
      {"/nonexistent/Xvfb", 640, base::ErrorCode::kSystem, "/nonexistent/Xvfb"},
      {"no-such-x-server", 640, base::ErrorCode::kSystem, "no-such-x-server"},
      // Ends before naming a display.
      {"/bin/false", 640, base::ErrorCode::kClosed, "exited with status 1"},
      {"Xvfb", 0, base::ErrorCode::kInvalidArgument, "screen size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    host::PrivateDisplayOptions options;
    options.executable = c.executable;
    options.width = c.width;
    const auto started = host::PrivateDisplay::start(options);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, c.code);
    EXPECT_NE(started.error().message.find(c.expected), std::string::npos)
        << started.error().message;
  }
}

}  // namespace
