#pragma once

// Reading what the guardian reports on its status pipe, with deadlines: shared by everything
// the guardian keeps from outliving the app (the browser, the private display).

#include <cstddef>
#include <string>

#include "host/process/guardian.h"

namespace host {

// Milliseconds on the monotonic clock, and what is left of a deadline in them (0 once past).
long long nowMs();
int remainingMs(long long deadlineMs);

enum class ReadResult { kDone, kEndOfFile, kTimedOut, kFailed };

// Reads exactly `size` bytes unless the deadline passes, the writer closes or reading fails.
ReadResult readExactly(int fd, void* data, std::size_t size, long long deadlineMs);
// One GuardianRecord and the stderr tail written right behind it.
ReadResult readGuardianRecord(int fd, long long deadlineMs, GuardianRecord* record,
                              std::string* tail);

}  // namespace host
