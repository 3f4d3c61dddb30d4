/*
 * Reads fixed-size records and their stderr tails from a pipe against an absolute deadline, which
 * each wait turns into the time still left.
 */
#include "host/process/guardian_reports.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace host {

long long nowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // 12 s and 345678901 ns give 12345.
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int remainingMs(long long deadlineMs) {
  // Never negative, because poll() takes a negative timeout as "wait for ever".
  return static_cast<int>(std::clamp(deadlineMs - nowMs(), 0LL, static_cast<long long>(INT32_MAX)));
}

// A deadline already past still takes bytes that are waiting, since poll() is asked with 0. End of
// file after part of the data is kEndOfFile too, with that part already stored.
ReadResult readExactly(int fd, void* data, std::size_t size, long long deadlineMs) {
  char* cursor = static_cast<char*>(data);
  while (size > 0) {
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, remainingMs(deadlineMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return ReadResult::kFailed;
    if (ready == 0) return ReadResult::kTimedOut;
    const ssize_t got = ::read(fd, cursor, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadResult::kFailed;
    if (got == 0) return ReadResult::kEndOfFile;
    cursor += got;
    size -= static_cast<std::size_t>(got);
  }
  return ReadResult::kDone;
}

ReadResult readGuardianRecord(int fd, long long deadlineMs, GuardianRecord* record,
                              std::string* tail) {
  ReadResult result = readExactly(fd, record, sizeof *record, deadlineMs);
  if (result != ReadResult::kDone) return result;
  tail->assign(std::min<std::size_t>(record->tailBytes, kStderrTailBytes), '\0');
  if (tail->empty()) return ReadResult::kDone;
  // The tail is written right behind its record; allow it a moment even past the deadline.
  result = readExactly(fd, tail->data(), tail->size(), std::max(deadlineMs, nowMs() + 1000));
  // The record promised these bytes, so an end of file here is a failure; kEndOfFile is left to
  // mean that no whole record came.
  return result == ReadResult::kEndOfFile ? ReadResult::kFailed : result;
}

}  // namespace host
