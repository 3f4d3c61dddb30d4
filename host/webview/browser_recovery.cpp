/*
 * Drops failures 60 seconds old or more, then counts the rest with the new one.
 */
#include "host/webview/browser_recovery.h"

namespace host {

bool FailureCounter::record(Clock::time_point now) {
  while (!failures_.empty() && now - failures_.front() >= kWindow) failures_.pop_front();
  failures_.push_back(now);
  return failures_.size() >= kLimit;
}

}  // namespace host
