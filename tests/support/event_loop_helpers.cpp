/*
 * Pumps the Qt event loop by hand for tests and captures unhandled asynchronous errors while an
 * UnhandledErrors object lives.
 */
#include "event_loop_helpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

namespace testing_support {

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // Asks once more at the deadline, so a condition met during the last pass still counts.
    if (timer.elapsed() > timeout.count()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    if (!done()) QThread::usleep(200);
  }
  return true;
}

void drainEvents() {
  // Tasks may post further tasks, so one pass is not enough; the number of rounds is fixed.
  for (int round = 0; round < 20; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

UnhandledErrors::UnhandledErrors() {
  // The sink captures this, so the destructor must put the previous one back; nested collectors
  // have to end in reverse order.
  previous_ = async::setUnhandledErrorSink(
      [this](std::exception_ptr error) { errors_.push_back(std::move(error)); });
}

UnhandledErrors::~UnhandledErrors() { async::setUnhandledErrorSink(std::move(previous_)); }

std::vector<std::string> UnhandledErrors::messages() const {
  std::vector<std::string> out;
  for (const auto& error : errors_) out.push_back(async::describe(error));
  return out;
}

}  // namespace testing_support
