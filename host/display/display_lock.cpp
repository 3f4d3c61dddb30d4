/*
 * Claims a display number by writing a complete lock file under a private name and hard-linking it
 * to the shared one, which fails if that name exists. The search goes number by number, and a
 * number just locked is still given up if a socket answers on it. The resulting object then stands
 * for the file on disk: moving it passes on the duty to remove the file, and release() deletes the
 * file only while the pid in it matches the one remembered here.
 */
#include "host/display/display_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

namespace host {

namespace {

constexpr int kNumbersTried = 400;
constexpr std::size_t kPidTextBytes = 11;  // "%10d\n", as X servers write it

// kHeld sends the search on to the next number, while kFailed ends it with an error.
enum class Claim { kTaken, kHeld, kFailed };

// Pid 1234 becomes six spaces, "1234" and a newline, 11 bytes; the buffer's extra byte is for
// snprintf's NUL.
std::string pidText(pid_t pid) {
  char text[kPidTextBytes + 1];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// The pid in a lock file; 0 when it is not a lock file as X servers write them, -1 when gone.
pid_t readOwner(const std::string& path) {
  // With O_NOFOLLOW a symbolic link fails to open with an error other than ENOENT, so it yields 0
  // and the number counts as held.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? -1 : 0;
  char text[kPidTextBytes + 1] = {};
  ssize_t got;
  do {
    got = ::read(fd, text, kPidTextBytes);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got != static_cast<ssize_t>(kPidTextBytes) || text[kPidTextBytes - 1] != '\n') return 0;
  long pid = 0;
  bool digits = false;
  // Covers the ten characters before the newline. Spaces are accepted only ahead of the first
  // digit, so "      1234" gives 1234 while "12 34" within the field gives 0.
  for (std::size_t i = 0; i + 1 < kPidTextBytes; ++i) {
    if (text[i] == ' ' && !digits) continue;
    if (text[i] < '0' || text[i] > '9') return 0;
    digits = true;
    pid = pid * 10 + (text[i] - '0');
  }
  return digits && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Signal 0 delivers nothing and only checks that the process exists; EPERM means it does, under
// another user.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Writes a complete lock file for `owner` under a name of this process's own.
bool writeTemporary(const std::string& path, pid_t owner) {
  ::unlink(path.c_str());  // left by a process of this pid that was killed here
  // O_EXCL refuses a name that exists already. Mode 0444 lets other users' servers read the pid,
  // and does not stop writing through this descriptor.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444);
  if (fd < 0) return false;
  const std::string text = pidText(owner);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) ::unlink(path.c_str());
  return written;
}

// Has to be in the lock's own directory, since link() and rename() do not work across file
// systems.
std::string temporaryPath(int number) {
  return "/tmp/.tX" + std::to_string(number) + "-lock-" + std::to_string(::getpid());
}

Claim tryClaim(int number, pid_t owner, int* error) {
  const std::string lock = DisplayLock::lockPath(number);
  const std::string temporary = temporaryPath(number);
  if (!writeTemporary(temporary, owner)) {
    *error = errno;
    return Claim::kFailed;
  }
  // Stays kHeld if all three attempts run out, so a lock that keeps changing hands is passed over.
  Claim claim = Claim::kHeld;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::link(temporary.c_str(), lock.c_str()) == 0) {
      claim = Claim::kTaken;
      break;
    }
    if (errno != EEXIST) {
      *error = errno;
      claim = Claim::kFailed;
      break;
    }
    const pid_t holder = readOwner(lock);
    // Tries the link again, using up one of the attempts.
    if (holder < 0) continue;  // gone meanwhile
    if (holder == 0 || alive(holder)) break;
    // Its owner looks gone, but a server of another pid namespace looks so too: one that
    // still answers keeps its lock.
    if (DisplayLock::socketAnswers(number)) break;
    ::unlink(lock.c_str());  // stale
  }
  ::unlink(temporary.c_str());
  return claim;
}

// Non-blocking, so a server that is slow to accept cannot stall the search.
bool connects(const sockaddr_un& address, socklen_t length) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
  // A full backlog (EAGAIN) still means a listener.
  const bool answered = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
  ::close(fd);
  return answered;
}

}  // namespace

std::string DisplayLock::lockPath(int number) {
  return "/tmp/.X" + std::to_string(number) + "-lock";
}

bool DisplayLock::socketAnswers(int number) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // Counts the NUL after the path, already there because the address was zeroed.
  const socklen_t fileLength =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  if (connects(address, fileLength)) return true;
  // The abstract name: the same path after a NUL, without the trailing NUL.
  std::memmove(address.sun_path + 1, address.sun_path, path.size());
  // The length passed below is part of an abstract name: for :99 it covers the leading NUL and 18
  // characters, and one byte more would name a different socket.
  address.sun_path[0] = '\0';
  return connects(address,
                  static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size()));
}

// A negative `first` starts at 0; from 99 the numbers tried are 99 to 498.
base::Result<DisplayLock> DisplayLock::claim(int first, pid_t owner) {
  int error = 0;
  for (int number = std::max(first, 0); number < std::max(first, 0) + kNumbersTried; ++number) {
    const Claim claim = tryClaim(number, owner, &error);
    if (claim == Claim::kFailed) {
      return base::Error{
          base::ErrorCode::kSystem,
          "cannot lock display :" + std::to_string(number) + ": " + std::strerror(error)};
    }
    if (claim == Claim::kHeld) continue;
    DisplayLock lock(number, owner);
    // Probed only once the lock is held, so no server that honours locks can take the number in
    // between. Returning moves the lock out, leaving -1 behind, so the local's destructor removes
    // nothing.
    if (!socketAnswers(number)) return lock;
    // lock's destructor gives the number back.
  }
  return base::Error{base::ErrorCode::kSystem,
                     "no free display number from :" + std::to_string(first) +
                         " to :" + std::to_string(first + kNumbersTried - 1)};
}

DisplayLock::DisplayLock(DisplayLock&& other) noexcept
    : number_(std::exchange(other.number_, -1)), owner_(std::exchange(other.owner_, -1)) {}

DisplayLock& DisplayLock::operator=(DisplayLock&& other) noexcept {
  if (this != &other) {
    // Without this the lock file held so far would stay behind with no object to remove it.
    release();
    number_ = std::exchange(other.number_, -1);
    owner_ = std::exchange(other.owner_, -1);
  }
  return *this;
}

DisplayLock::~DisplayLock() { release(); }

// rename() replaces the old lock in one step, so the number is never seen unlocked. On failure the
// old file and owner_ both stay, and release() still recognises its file.
bool DisplayLock::setOwner(pid_t owner) {
  if (number_ < 0) return false;
  const std::string temporary = temporaryPath(number_);
  if (!writeTemporary(temporary, owner)) return false;
  if (::rename(temporary.c_str(), lockPath(number_).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  owner_ = owner;
  return true;
}

// Harmless to repeat, or on a moved-from object, as number_ is then -1. A file that is gone or
// names another pid is left alone.
void DisplayLock::release() {
  if (number_ < 0) return;
  const std::string lock = lockPath(number_);
  if (readOwner(lock) == owner_) ::unlink(lock.c_str());
  number_ = -1;
}

}  // namespace host
