/*
 * Holds input in a queue until the other ways' sent input is answered or expires. New input,
 * wake-ups, answers and the final release all run pump, which sends from the front, stops at the
 * first blocked item and then asks for a wake-up.
 */
#include "host/input/input_order.h"

#include <algorithm>

namespace host {

InputOrder::InputOrder(Links links)
    : links_(std::move(links)), self_(std::make_shared<InputOrder*>(this)) {}

void InputOrder::submit(Way way, bool holds, Send send) {
  waiting_.push_back({way, holds, std::move(send)});
  pump();
}

void InputOrder::wake() {
  wakeAt_.reset();
  pump();
}

void InputOrder::releaseAll() {
  releasing_ = true;
  pump();
  releasing_ = false;
}

void InputOrder::pump() {
  // An answer during a send lands here; the loop below goes on with it in mind.
  if (pumping_) return;
  pumping_ = true;
  expire();
  while (!waiting_.empty() && (releasing_ || !blocked(waiting_.front().way))) {
    Waiting item = std::move(waiting_.front());
    waiting_.pop_front();
    dispatch(std::move(item));
  }
  pumping_ = false;
  if (!waiting_.empty()) askWake();
}

void InputOrder::dispatch(Waiting item) {
  const std::uint64_t id = nextId_++;
  // Recorded before the send, because the answer may come during it and must find the entry to
  // erase.
  if (item.holds && answering(item.way)) out_.push_back({id, item.way, links_.now()});
  std::weak_ptr<InputOrder*> weak = self_;
  item.send([weak, id, way = item.way] {
    if (auto self = weak.lock()) (*self)->onTaken(id, way);
  });
}

// A late answer finds no entry, but still makes its way worth waiting for again.
void InputOrder::onTaken(std::uint64_t id, Way way) {
  std::erase_if(out_, [id](const Out& out) { return out.id == id; });
  answering(way) = true;
  pump();
}

bool InputOrder::blocked(Way way) const {
  return std::any_of(out_.begin(), out_.end(), [way](const Out& out) { return out.way != way; });
}

void InputOrder::expire() {
  const Clock::time_point now = links_.now();
  std::erase_if(out_, [&](const Out& out) {
    if (now < out.sentAt + kPatience) return false;
    answering(out.way) = false;
    return true;
  });
}

void InputOrder::askWake() {
  const Way way = waiting_.front().way;
  std::optional<Clock::time_point> due;
  for (const Out& out : out_) {
    if (out.way != way && (!due || out.sentAt + kPatience < *due)) due = out.sentAt + kPatience;
  }
  if (!due || (wakeAt_ && *wakeAt_ <= *due) || !links_.wakeAfter) return;
  wakeAt_ = due;
  // Rounded up, so 12.3 ms becomes 13: a wake-up before the due time would expire nothing.
  const auto delay = std::chrono::ceil<std::chrono::milliseconds>(*due - links_.now());
  links_.wakeAfter(std::max(delay, std::chrono::milliseconds(0)));
}

}  // namespace host
