/*
 * Lets one thread interrupt another's poll on an X connection: wake() writes a byte to a pipe that
 * waitForServerOrWake() polls beside the connection's socket and then empties.
 */
#include "host/display/wake_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace host::xdisplay {

WakePipe::~WakePipe() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

base::Result<void> WakePipe::open() {
  int ends[2];
  // Both ends are non-blocking: the drain loop ends once the pipe is empty, and wake() cannot hang
  // on a full one, whose unread bytes already end the wait.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return base::Error{base::ErrorCode::kSystem, std::string("pipe: ") + std::strerror(errno)};
  }
  read_ = ends[0];
  write_ = ends[1];
  return base::Result<void>::success();
}

void WakePipe::wake() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(write_, &byte, 1);
}

bool WakePipe::waitForServerOrWake(Display* display,
                                   std::optional<std::chrono::milliseconds> timeout) {
  XFlush(display);
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {read_, POLLIN, 0}};
  const int ready =
      ::poll(fds, 2, timeout ? static_cast<int>(std::max<long long>(timeout->count(), 0)) : -1);
  // A signal counts as a wake-up, so callers must recheck their own conditions.
  if (ready < 0) return errno == EINTR;
  if (fds[1].revents != 0) {
    char drained[16];
    while (::read(read_, drained, sizeof drained) > 0) {
    }
  }
  return true;
}

}  // namespace host::xdisplay
