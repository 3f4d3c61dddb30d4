// The private display's number: claimed by its lock file as X servers claim theirs, never one
// that another server holds or listens on, and given back once the server is gone. The numbers
// here are drawn at random from high ones, so that runs side by side do not meet.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "display_test_support.h"
#include "host/display/display_lock.h"
#include "host/display/private_display.h"
#include "host/process/guardian_reaper.h"

namespace {

using display_test::waitUntil;
using host::DisplayLock;

std::string socketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// As X servers write it.
std::string lockText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A number with neither lock nor socket, nor any on the next few.
int freeNumbers() {
  std::random_device seed;
  std::uniform_int_distribution<int> draw(200, 3000);
  for (;;) {
    const int first = draw(seed);
    bool free = true;
    for (int n = first; n < first + 4 && free; ++n) {
      free = !exists(DisplayLock::lockPath(n)) && !exists(socketPath(n));
    }
    if (free) return first;
  }
}

// A socket file at display `number`'s path, listening or not, and no abstract socket: how a
// server in another network namespace looks from here. When it does not listen, only a lock
// file can tell that it belongs to a server.
int bindSocketFile(int number, bool listening) {
  if (::mkdir("/tmp/.X11-unix", 01777) == 0) ::chmod("/tmp/.X11-unix", 01777);  // not the umask's
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socketPath(number);
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot bind " << path << ": " << std::strerror(errno);
  }
  if (listening) ::listen(fd, 4);
  return fd;
}

pid_t deadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::unique_ptr<host::PrivateDisplay> startFrom(int first) {
  host::PrivateDisplayOptions options;
  options.width = 64;
  options.height = 64;
  options.firstDisplayNumber = first;
  auto display = host::PrivateDisplay::start(options);
  if (!display) {
    ADD_FAILURE() << display.error().message;
    return nullptr;
  }
  return std::move(*display);
}

TEST(DisplayLock, TwoDisplaysAtOnceGetTwoNumbersEachLockedByItsServer) {
  const int first = freeNumbers();
  auto one = startFrom(first);
  auto two = startFrom(first);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->number(), two->number());
  for (const auto* display : {one.get(), two.get()}) {
    EXPECT_EQ(readFile(DisplayLock::lockPath(display->number())), lockText(display->serverPid()));
  }
  const int numbers[] = {one->number(), two->number()};
  one.reset();
  two.reset();
  host::waitUntilReaped();
  for (int number : numbers) {
    EXPECT_FALSE(exists(DisplayLock::lockPath(number))) << ":" << number << "'s lock was left";
  }
}

TEST(DisplayLock, NeverTakesANumberAnotherServerHolds) {
  const int number = freeNumbers();
  const std::string lock = DisplayLock::lockPath(number);
  struct Case {
    const char* name;
    std::string lockContent;  // empty: no lock file
    bool listening;           // whether the socket file answers
    bool taken;               // whether ours may use the number
  } cases[] = {
      {"a lock held by a live process", lockText(::getpid()), false, false},
      {"a lock that is not one as X writes them", "display 7\n", false, false},
      {"no lock, a socket file that answers", "", true, false},
      // As a server of another pid namespace looks from here.
      {"a lock of a pid not seen here, its socket answering", lockText(deadPid()), true, false},
      {"a stale lock of a process that is gone", lockText(deadPid()), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int socket = bindSocketFile(number, c.listening);
    if (!c.lockContent.empty()) writeFile(lock, c.lockContent);
    auto display = startFrom(number);
    ASSERT_TRUE(display);
    EXPECT_EQ(display->number() == number, c.taken) << "took :" << display->number();
    display.reset();
    host::waitUntilReaped();
    if (c.taken) {
      EXPECT_FALSE(exists(lock)) << "the lock ours took over was left";
    } else {
      EXPECT_EQ(readFile(lock), c.lockContent) << "the other server's lock was changed";
      EXPECT_TRUE(exists(socketPath(number))) << "the other server's socket was removed";
      if (c.listening) {
        EXPECT_TRUE(DisplayLock::socketAnswers(number));
      }
    }
    ::close(socket);
    ::unlink(socketPath(number).c_str());
    ::unlink(lock.c_str());
  }
}

// A server that keeps no lock file (started with -displayfd, as ours once was): its socket
// answers, so ours passes its number over and leaves it serving.
TEST(DisplayLock, PassesOverAServerThatKeepsNoLockFile) {
  const int number = freeNumbers();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    ::close(ready[0]);
    ::dup2(ready[1], 3);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 2);
    const std::string name = ":" + std::to_string(number);
    // -noreset: a server that resets when its last client leaves (our probe, say) writes its
    // number to fd 3 again.
    ::execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", "3", "-nolisten", "tcp", "-noreset",
             "-screen", "0", "64x64x24", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  char digits[16] = {};
  ASSERT_GT(::read(ready[0], digits, sizeof digits - 1), 0) << "the other Xvfb did not start";
  ASSERT_FALSE(exists(DisplayLock::lockPath(number)));
  ASSERT_TRUE(DisplayLock::socketAnswers(number));

  auto display = startFrom(number);
  ASSERT_TRUE(display);
  EXPECT_NE(display->number(), number);
  display.reset();
  host::waitUntilReaped();
  EXPECT_TRUE(exists(socketPath(number)));
  EXPECT_TRUE(DisplayLock::socketAnswers(number)) << "the other server stopped answering";

  ::kill(other, SIGTERM);
  ::waitpid(other, nullptr, 0);
  ::close(ready[0]);
}

}  // namespace
