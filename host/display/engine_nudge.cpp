#include "host/display/engine_nudge.h"

namespace host::xdisplay {

void EngineNudge::changed(Clock::time_point now) {
  since_ = now;
  sent_ = 0;
}

bool EngineNudge::due(Clock::time_point now) {
  if (sent_ >= kAfter.size() || now < since_ + kAfter[sent_]) return false;
  // Late (a busy thread): the pings that passed meanwhile count as this one.
  while (sent_ < kAfter.size() && now >= since_ + kAfter[sent_]) ++sent_;
  return true;
}

std::optional<EngineNudge::Clock::time_point> EngineNudge::next() const {
  if (sent_ >= kAfter.size()) return std::nullopt;
  return since_ + kAfter[sent_];
}

}  // namespace host::xdisplay
