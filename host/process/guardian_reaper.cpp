/*
 * One detached thread polls the status pipes of the guardians handed over, reaps those that have
 * ended and kills those past their deadline. add() queues an ending under the mutex and wakes the
 * thread through a pipe; the thread copies what it needs, works unlocked, then erases the entry
 * and notifies wait(). An entry stays in the list until its guardian is reaped, which is what
 * wait() watches.
 */
#include "host/process/guardian_reaper.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "host/process/guardian_reports.h"

namespace host {

namespace {

class Reaper {
 public:
  Reaper() {
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    std::thread([this] { run(); }).detach();
  }

  // The entry goes in before the byte is written, so the woken thread finds it. A full pipe makes
  // the non-blocking write fail, but the bytes already in it wake the thread just as well.
  void add(GuardianEnding ending) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::move(ending));
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakePipe_[1], &byte, 1);
  }

  void wait(const std::string& tag) {
    std::unique_lock lock(mutex_);
    reaped_.wait(lock, [&] {
      return std::none_of(pending_.begin(), pending_.end(), [&](const GuardianEnding& ending) {
        return tag.empty() || ending.tag == tag;
      });
    });
  }

 private:
  [[noreturn]] void run() {
    for (;;) {
      // Slot 0 is the wake pipe. The rest is copied afresh each turn, so that poll() runs without
      // the mutex.
      std::vector<pollfd> fds{{wakePipe_[0], POLLIN, 0}};
      long long nextDeadline = -1;
      {
        std::lock_guard lock(mutex_);
        for (const GuardianEnding& ending : pending_) {
          fds.push_back({ending.statusFd, POLLIN, 0});
          if (nextDeadline < 0 || ending.deadlineMs < nextDeadline) {
            nextDeadline = ending.deadlineMs;
          }
        }
      }
      // With nothing pending, -1 leaves only the wake pipe to end the poll. Deadlines 5000 and
      // 7000 at time 4200 give 800; one already past gives 0.
      const int timeout = nextDeadline < 0 ? -1 : remainingMs(nextDeadline);
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      char drained[64];
      while (::read(wakePipe_[0], drained, sizeof drained) > 0) {
      }
      std::vector<int> ended;
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents != 0 && statusEnded(fds[i].fd)) ended.push_back(fds[i].fd);
      }
      finish(ended);
    }
  }

  // Reads what the guardian reports (nobody is left to want it); true at its end.
  static bool statusEnded(int fd) {
    // One read a turn is enough: leftover bytes or end of file make the next poll() return at
    // once.
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    return got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
  }

  // Reaps the guardians whose status pipe ended and those past their deadline.
  void finish(const std::vector<int>& endedFds) {
    std::vector<GuardianEnding> done;
    {
      std::lock_guard lock(mutex_);
      const long long now = nowMs();
      auto finished = [&](const GuardianEnding& ending) {
        return now >= ending.deadlineMs ||
               std::find(endedFds.begin(), endedFds.end(), ending.statusFd) != endedFds.end();
      };
      for (const GuardianEnding& ending : pending_) {
        if (finished(ending)) done.push_back(ending);
      }
      if (done.empty()) return;
    }
    // The mutex is free from here to the erase, so waitpid() and onReaped do not hold up add().
    for (const GuardianEnding& ending : done) {
      if (std::find(endedFds.begin(), endedFds.end(), ending.statusFd) == endedFds.end()) {
        // The guardian is stuck: do its job as well as we can from here.
        ::kill(ending.guardianPid, SIGKILL);
        // An unset childPid of -1 would negate to process 1, and 0 would signal the app's own
        // group.
        if (ending.childPid > 0) ::kill(-ending.childPid, SIGKILL);
      }
      while (::waitpid(ending.guardianPid, nullptr, 0) < 0 && errno == EINTR) {
      }
      ::close(ending.statusFd);
      // Runs before the entry is erased, so waiters return only after the callback has.
      if (ending.onReaped) ending.onReaped();
    }
    {
      std::lock_guard lock(mutex_);
      std::erase_if(pending_, [&](const GuardianEnding& ending) {
        return std::any_of(done.begin(), done.end(), [&](const GuardianEnding& reaped) {
          return reaped.guardianPid == ending.guardianPid;
        });
      });
    }
    reaped_.notify_all();
  }

  int wakePipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable reaped_;
  std::vector<GuardianEnding> pending_;
};

// Never destroyed: a process dropped during static destruction still has a reaper, and the
// exit handler below can rely on its thread.
Reaper& reaper() {
  static Reaper* const instance = [] {
    auto* made = new Reaper;
    std::atexit([] { waitUntilReaped(); });
    return made;
  }();
  return *instance;
}

}  // namespace

void reapInBackground(GuardianEnding ending) {
  if (ending.guardianPid <= 0) {
    // With no guardian to wait for, the descriptor is closed here and onReaped is not run.
    if (ending.statusFd >= 0) ::close(ending.statusFd);
    return;
  }
  reaper().add(std::move(ending));
}

void waitUntilReaped(const std::string& tag) { reaper().wait(tag); }

}  // namespace host
