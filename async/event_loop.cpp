#include "async/event_loop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace async {

namespace {

// One queue of tasks drained by one posted event at a time: cheaper than an event per task and
// strictly first in, first out. A drain also runs tasks posted while it runs (a reply that
// completes a future that resumes a coroutine costs one wake-up, not three), up to a bound so
// that paint and input events still get their turn while tasks keep posting tasks.
class Dispatcher : public QObject {
 public:
  static Dispatcher& instance() {
    static Dispatcher* dispatcher = [] {
      auto* app = QCoreApplication::instance();
      if (!app) throw std::logic_error("async::post needs a QCoreApplication");
      auto* created = new Dispatcher;
      created->moveToThread(app->thread());
      return created;
    }();
    return *dispatcher;
  }

  void post(std::function<void()> task) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      if (!wakePending_) wake = wakePending_ = true;
    }
    if (wake) QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != kDrainEvent) return QObject::event(event);
    for (int ran = 0; ran < kMaxTasksPerDrain;) {
      std::deque<std::function<void()>> batch;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) {
          wakePending_ = false;
          return true;
        }
        batch.swap(tasks_);
      }
      for (auto& task : batch) task();
      ran += static_cast<int>(batch.size());
    }
    // Over the bound: yield to other events and continue in a later drain.
    QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
    return true;
  }

 private:
  static inline const QEvent::Type kDrainEvent =
      static_cast<QEvent::Type>(QEvent::registerEventType());
  static constexpr int kMaxTasksPerDrain = 1000;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wakePending_ = false;
};

class UiTaskRunner : public base::TaskRunner {
 public:
  void post(std::function<void()> task) override { async::post(std::move(task)); }

  // The timer starts on the UI thread: a thread without a Qt event loop cannot run one. The
  // delay counts from now all the same.
  void postDelayed(std::chrono::milliseconds delay, std::function<void()> task) override {
    const auto due = std::chrono::steady_clock::now() + delay;
    async::post([due, task = std::move(task)]() mutable {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
      QTimer::singleShot(std::max(left, std::chrono::milliseconds(0)), Qt::PreciseTimer,
                         &Dispatcher::instance(), std::move(task));
    });
  }
};

}  // namespace

void post(std::function<void()> task) { Dispatcher::instance().post(std::move(task)); }

std::shared_ptr<base::TaskRunner> uiTaskRunner() {
  static auto runner = std::make_shared<UiTaskRunner>();
  return runner;
}

}  // namespace async
