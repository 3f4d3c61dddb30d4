/*
 * Moves JSON messages over a pair of non-blocking descriptors on one I/O thread and posts results,
 * events and failures to the task runner. A sent command enters the pending table and then the
 * outbox; an eventfd wakes the loop to write it, and the reply is matched back by id. Reply,
 * deadline, session detach and close compete for a pending entry under one mutex, and whichever
 * takes it out makes the only callback. Events look up their subscribers by session id once they
 * run on the runner. Destruction must drop the handlers, close, then join the thread, in that
 * order.
 */
#include "host/devtools/connection.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "host/devtools/json_depth.h"
#include "host/devtools/message_framer.h"
#include "host/devtools/request_bodies.h"

namespace host {

namespace {

// Far above any real message (a full-page screenshot is tens of MB), low enough that a runaway
// peer cannot take all memory.
constexpr std::size_t kMaxMessageBytes = 256u << 20;
constexpr std::size_t kReadChunkBytes = 1u << 20;
// Bytes read per wake-up before queued writes get their turn.
constexpr std::size_t kReadBudgetBytes = 16u << 20;

std::string errnoText(int error) { return std::strerror(error); }

// The I/O loop reads and writes until EAGAIN; on a blocking descriptor it would hang there and
// starve the other direction. If the flags cannot be read, the descriptor stays as it was.
void setNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

base::Error closedError(const std::string& reason, const std::string& method) {
  return base::Error{base::ErrorCode::kClosed, "Browser connection closed: " + reason, method};
}

// Copies each field only if its type fits, so an odd reply still yields a kRefused error. For
// example, message "Not found" with data "node 7" becomes "Not found (node 7)"; data that is not a
// string is left out.
base::Error errorFromReply(const Json& error, const std::string& method) {
  base::Error result{base::ErrorCode::kRefused, {}, method};
  if (!error.is_object()) {
    result.message = "malformed error reply";
    return result;
  }
  if (auto code = error.find("code"); code != error.end() && code->is_number_integer()) {
    result.protocolCode = code->get<int>();
  }
  if (auto message = error.find("message"); message != error.end() && message->is_string()) {
    result.message = message->get<std::string>();
  }
  if (auto data = error.find("data"); data != error.end() && data->is_string()) {
    result.message += " (" + data->get<std::string>() + ")";
  }
  return result;
}

std::string durationText(std::chrono::milliseconds duration) {
  const auto count = duration.count();
  // 180000 ms gives "180 s", while 1500 ms stays "1500 ms" rather than being rounded.
  return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

// An empty callback is allowed: the entry still exists, so that the answer is recognised instead
// of being reported as an unknown id.
struct PendingCall {
  std::string method;
  std::string sessionId;
  CommandCallback callback;
};

// The calls awaiting an answer, apart from the connection for the same reason as EventRoutes
// below: a call's deadline task finds it without keeping the connection alive.
struct PendingCalls {
  std::mutex mutex;  // taken after the connection's own mutex when both are needed
  std::map<int, PendingCall> byId;
  std::set<int> abandoned;  // timed out or detached: an answer that still comes is dropped quietly

  // Takes the calls that match out of the table, in id order.
  template <class Predicate>
  std::vector<PendingCall> takeIf(Predicate matches, bool remember) {
    // The caller must hold the mutex and should run the callbacks only after releasing it. With
    // `remember`, each taken id moves to `abandoned`, which is how a late answer is told from one
    // that was never asked for.
    std::vector<PendingCall> taken;
    for (auto it = byId.begin(); it != byId.end();) {
      if (!matches(it->first, it->second)) {
        ++it;
        continue;
      }
      if (remember) abandoned.insert(it->first);
      taken.push_back(std::move(it->second));
      it = byId.erase(it);
    }
    return taken;
  }
};

// Takes calls already removed from the table and runs with no lock held, so a callback may itself
// send or close.
void failCalls(std::vector<PendingCall>& calls, base::ErrorCode code, const std::string& message) {
  for (const auto& call : calls) {
    if (!call.callback) continue;
    call.callback(base::Error{code, message, call.method});
  }
}

struct Subscriber {
  std::string sessionId;
  EventCallback callback;
  // Cleared under the routes mutex but read without it during dispatch, hence atomic.
  std::atomic<bool> active{true};
};

// Kept apart from the connection so that a queued event can find its subscribers without
// keeping the connection, and with it the runner, alive: the runner must never lose its last
// owner on its own thread.
struct EventRoutes {
  std::mutex mutex;
  // Starts at 1, so 0 is never a valid token.
  int nextToken = 1;
  std::map<std::string, std::vector<std::shared_ptr<Subscriber>>> bySession;
  // Holds the same Subscriber objects as bySession: that map serves dispatch, this one removal,
  // and both must change together.
  std::map<int, std::shared_ptr<Subscriber>> byToken;
};

}  // namespace

// mutex_ guards the closed state, the ids, the outbox and the two handlers; calls_ and routes_
// bring their own mutexes. The descriptors for reading and writing belong to the I/O thread once
// it has started.
class DevToolsConnection::Impl {
 public:
  Impl(int writeFd, int readFd, std::shared_ptr<base::TaskRunner> runner)
      : runner_(std::move(runner)), writeFd_(writeFd), readFd_(readFd) {
    setNonBlocking(writeFd_);
    setNonBlocking(readFd_);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }

  ~Impl() {
    // Closed here and not at the end of the loop, because close() may still write to it from
    // another thread after the loop has ended.
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }

  void start() {
    if (wakeFd_ < 0) {
      closeFds();
      close("cannot create a wake-up descriptor: " + errnoText(errno));
      return;
    }
    // The thread holds a plain `this`, so join() must return before the Impl is destroyed.
    ioThread_ = std::thread([this] { ioLoop(); });
  }

  void join() {
    if (ioThread_.joinable()) ioThread_.join();
  }

  void send(const std::string& method, Json params, const std::string& sessionId,
            CommandCallback callback, std::chrono::milliseconds deadline) {
    Json body = Json::object();
    body["method"] = method;
    // A null params value leaves the field out altogether.
    if (!params.is_null()) body["params"] = std::move(params);
    if (!sessionId.empty()) body["sessionId"] = sessionId;
    // Replace, not throw, on invalid UTF-8: a bad string from a caller must not kill the host.
    const std::string rest = body.dump(-1, ' ', false, Json::error_handler_t::replace);

    std::unique_lock lock(mutex_);
    // Checked under the same lock that queues the message, so a call is either refused here or is
    // in the table when close() empties it. None can slip between the two.
    if (closed_) {
      const std::string reason = closeReason_;
      lock.unlock();
      if (callback) {
        // Posted even though the outcome is already known, so the callback does not run inside
        // send().
        runner_->post([callback = std::move(callback), reason, method] {
          callback(closedError(reason, method));
        });
      }
      return;
    }
    const int id = nextId_++;
    // Splices the id in front of the serialized body, which lets the dump happen outside the lock.
    // The body {"method":"Page.enable"} with id 7 becomes {"id":7,"method":"Page.enable"}. The
    // comma is always right because the body has at least a method.
    std::string text = "{\"id\":" + std::to_string(id) + "," + rest.substr(1);
    text.push_back('\0');
    {
      // Registered before the text reaches the outbox, since the answer may arrive as soon as the
      // message is written.
      std::lock_guard callsLock(calls_->mutex);
      calls_->byId.emplace(id, PendingCall{method, sessionId, std::move(callback)});
    }
    outbox_.push_back(std::move(text));
    lock.unlock();
    wake();
    // The deadline task is not cancelled when an answer comes; it then finds no entry with its id
    // and does nothing. Ids are not reused, so it cannot hit a later call.
    runner_->postDelayed(deadline, [weakCalls = std::weak_ptr<PendingCalls>(calls_), id, deadline] {
      expire(weakCalls, id, deadline);
    });
  }

  int subscribe(const std::string& sessionId, EventCallback callback) {
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->sessionId = sessionId;
    subscriber->callback = std::move(callback);
    std::lock_guard lock(routes_->mutex);
    const int token = routes_->nextToken++;
    routes_->bySession[sessionId].push_back(subscriber);
    routes_->byToken.emplace(token, std::move(subscriber));
    return token;
  }

  // An unknown or already removed token is ignored.
  void unsubscribe(int token) {
    std::lock_guard lock(routes_->mutex);
    auto found = routes_->byToken.find(token);
    if (found == routes_->byToken.end()) return;
    // Keeps the subscriber alive past the erase, as its session id is needed to find the other
    // list.
    auto subscriber = std::move(found->second);
    routes_->byToken.erase(found);
    // Stops a dispatch that has already copied the subscriber list but has not reached this entry
    // yet.
    subscriber->active = false;
    auto list = routes_->bySession.find(subscriber->sessionId);
    if (list == routes_->bySession.end()) return;
    std::erase(list->second, subscriber);
    // Removing the empty list keeps the map from growing with every session that ever had a
    // subscriber.
    if (list->second.empty()) routes_->bySession.erase(list);
  }

  void setCloseHandler(std::function<void(const std::string&)> handler) {
    std::unique_lock lock(mutex_);
    // While open, the handler is stored for close() to take; once closed, it is posted at once
    // with the saved reason. Deciding under the lock means a handler set during a close is neither
    // lost nor called twice.
    if (!closed_) {
      closeHandler_ = std::move(handler);
      return;
    }
    const std::string reason = closeReason_;
    lock.unlock();
    if (handler) runner_->post([handler = std::move(handler), reason] { handler(reason); });
  }

  void setNoteHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    noteHandler_ = std::move(handler);
  }

  // The destructor's first step: nothing the owner registered may run once it is gone.
  void dropHandlers() {
    {
      std::lock_guard lock(routes_->mutex);
      // Marked inactive before the maps are cleared, because a running dispatch may hold its own
      // references to these subscribers.
      for (auto& [token, subscriber] : routes_->byToken) subscriber->active = false;
      routes_->byToken.clear();
      routes_->bySession.clear();
    }
    std::lock_guard lock(mutex_);
    closeHandler_ = nullptr;
    noteHandler_ = nullptr;
  }

  // Only the first caller gets past the check, so its reason is the one that is kept. The pipe
  // descriptors are not closed here: the I/O thread may be using them and closes them itself when
  // its loop ends.
  void close(const std::string& reason) {
    std::map<int, PendingCall> failed;
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      closeReason_ = reason;
      {
        std::lock_guard callsLock(calls_->mutex);
        // Empties the table in one step; a reply or deadline that comes later finds nothing to
        // call.
        failed.swap(calls_->byId);
        calls_->abandoned.clear();
      }
      // Messages not yet written are discarded, and their calls fail with the rest.
      outbox_.clear();
      handler = std::move(closeHandler_);
      // A moved-from std::function has an unspecified value, so it is emptied explicitly.
      closeHandler_ = nullptr;
    }
    // The loop may be blocked in poll without a timeout and would otherwise not notice closed_.
    wake();
    // Pending calls fail first, in id order, and the close handler runs last, so it can rely on
    // those callbacks having been made.
    runner_->post([failed = std::move(failed), handler = std::move(handler), reason] {
      for (const auto& [id, call] : failed) {
        if (!call.callback) continue;
        call.callback(closedError(reason, call.method));
      }
      if (handler) handler(reason);
    });
  }

  bool isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  // On the runner, once a call's deadline has passed: fails it if it is still pending.
  static void expire(const std::weak_ptr<PendingCalls>& weakCalls, int id,
                     std::chrono::milliseconds deadline) {
    // The table is gone once the connection is destroyed; close() has taken the pending calls by
    // then.
    const auto calls = weakCalls.lock();
    if (!calls) return;
    std::vector<PendingCall> expired;
    {
      std::lock_guard lock(calls->mutex);
      // Finds one call or none. The callback is made after the block, when the mutex is free
      // again.
      expired = calls->takeIf([id](int callId, const PendingCall&) { return callId == id; },
                              /*remember=*/true);
    }
    failCalls(expired, base::ErrorCode::kTimeout, "no answer within " + durationText(deadline));
  }

  // The browser detached a session: nothing pending on it will be answered.
  void failSessionCalls(const std::string& sessionId) {
    std::vector<PendingCall> detached;
    {
      std::lock_guard lock(calls_->mutex);
      detached =
          calls_->takeIf([&](int, const PendingCall& call) { return call.sessionId == sessionId; },
                         /*remember=*/true);
    }
    if (detached.empty()) return;
    // Called on the I/O thread, so the callbacks go through the runner.
    runner_->post([detached = std::move(detached)]() mutable {
      failCalls(detached, base::ErrorCode::kClosed, "the target was detached");
    });
  }

  void wake() {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) {
      // The result can be ignored: the counter only refuses a write when it is nearly full, and
      // then it is already readable and wakes the loop anyway.
      [[maybe_unused]] ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    }
  }

  void closeFds() {
    if (writeFd_ >= 0) ::close(writeFd_);
    if (readFd_ >= 0) ::close(readFd_);
    writeFd_ = readFd_ = -1;
  }

  void ioLoop() {
    // A write to a pipe whose reader is gone must become EPIPE here, not kill the app.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // The mask applies to this thread alone, and SIGPIPE from a write goes to the thread that
    // wrote, so the rest of the process keeps its own handling.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    // Keeps an incomplete message between reads. Its handlers run inside append(), on this thread,
    // and the view they get is valid only during that call.
    MessageFramer framer(
        kMaxMessageBytes, [this](std::string_view message) { handleMessage(message); },
        [this](std::size_t limit) {
          note("dropped a message larger than " + std::to_string(limit >> 20) + " MB");
        });
    std::vector<char> chunk(kReadChunkBytes);
    // Messages owned by this thread, so that slow writes need no lock. writtenOfFront counts the
    // bytes of the first one already sent.
    std::deque<std::string> writing;
    std::size_t writtenOfFront = 0;

    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (closed_) break;
        // Refilled only when empty, which keeps the sending order and leaves a partly written
        // message at the front.
        if (writing.empty()) writing.swap(outbox_);
      }
      pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {readFd_, POLLIN, 0}, {writeFd_, POLLOUT, 0}};
      // The write end is polled only with something to send; an idle pipe is nearly always
      // writable and would make the loop spin.
      const nfds_t count = writing.empty() ? 2 : 3;
      if (::poll(fds, count, -1) < 0) {
        if (errno == EINTR) continue;
        close("poll failed: " + errnoText(errno));
        break;
      }
      if (fds[0].revents & POLLIN) {
        std::uint64_t drained;
        // One read resets the counter, however many wakes were added. A wake that comes between
        // the outbox check and poll leaves it non-zero, so poll returns at once and nothing is
        // missed.
        [[maybe_unused]] ssize_t ignored = ::read(wakeFd_, &drained, sizeof drained);
      }
      // A hang-up also goes to read(), which returns what is still buffered before reporting the
      // end of the stream.
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        if (!readAvailable(framer, chunk)) break;
      }
      // An error on the write end is left for write() to report, which gives close() a proper
      // errno text.
      if (count == 3 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
        if (!writeQueued(writing, writtenOfFront)) break;
      }
    }
    closeFds();
  }

  // False once the connection has closed.
  bool readAvailable(MessageFramer& framer, std::vector<char>& chunk) {
    std::size_t budget = kReadBudgetBytes;
    while (budget > 0) {
      const ssize_t got = ::read(readFd_, chunk.data(), chunk.size());
      if (got > 0) {
        framer.append(chunk.data(), static_cast<std::size_t>(got));
        // The min keeps the unsigned budget from wrapping below zero. When it runs out, unread
        // data stays in the pipe and the next poll reports it again.
        budget -= std::min(budget, static_cast<std::size_t>(got));
        continue;
      }
      if (got == 0) {
        close("pipe closed by the browser");
        return false;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      close("pipe read failed: " + errnoText(errno));
      return false;
    }
    return true;
  }

  bool writeQueued(std::deque<std::string>& writing, std::size_t& writtenOfFront) {
    while (!writing.empty()) {
      const std::string& front = writing.front();
      const ssize_t put =
          ::write(writeFd_, front.data() + writtenOfFront, front.size() - writtenOfFront);
      if (put < 0) {
        if (errno == EINTR) continue;
        // The pipe is full; the offset is kept, and the next writable event goes on from there.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        close("pipe write failed: " + errnoText(errno));
        return false;
      }
      // A write may be partial: after 4096 of 10000 bytes the next one starts at byte 4096, and
      // the message is popped only at 10000.
      writtenOfFront += static_cast<std::size_t>(put);
      if (writtenOfFront == front.size()) {
        writing.pop_front();
        writtenOfFront = 0;
      }
    }
    return true;
  }

  void handleMessage(std::string_view text) {
    // Scans the raw text first, so that a message nested too deep is dropped before any Json is
    // built from it.
    if (!jsonDepthWithin(text, kMaxJsonDepth)) {
      note("dropped a message nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
      return;
    }
    Json message = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded() || !message.is_object()) {
      note("dropped a message that is not a JSON object (" + std::to_string(text.size()) +
           " bytes)");
      return;
    }
    // The id decides: a message that has both id and method is handled as a reply.
    if (auto id = message.find("id"); id != message.end()) {
      handleReply(*id, message);
    } else if (auto method = message.find("method");
               method != message.end() && method->is_string()) {
      handleEvent(message);
    } else {
      note("dropped a message with neither id nor method");
    }
  }

  void handleReply(const Json& idValue, Json& message) {
    if (!idValue.is_number_integer()) {
      note("dropped a reply with a non-integer id");
      return;
    }
    const auto id = idValue.get<std::int64_t>();
    PendingCall call;
    bool known = false;
    bool quiet = false;
    {
      std::lock_guard lock(mutex_);
      // After a close the table is empty, so a reply still in the pipe would look unknown; it is
      // dropped without a note.
      quiet = closed_;
      std::lock_guard callsLock(calls_->mutex);
      // Checked before narrowing to int: 4294967297 would otherwise turn into 1 and answer the
      // wrong call.
      if (id > 0 && id <= INT32_MAX) {
        if (auto found = calls_->byId.find(static_cast<int>(id)); found != calls_->byId.end()) {
          // Moved out under the lock, so a deadline or close at the same moment finds no entry and
          // cannot call back a second time.
          call = std::move(found->second);
          calls_->byId.erase(found);
          known = true;
        } else if (calls_->abandoned.erase(static_cast<int>(id)) > 0) {
          quiet = true;
        }
      }
    }
    if (!known) {
      if (!quiet) note("dropped a reply to unknown id " + std::to_string(id));
      return;
    }
    CommandCallback callback = std::move(call.callback);
    if (!callback) return;
    if (auto error = message.find("error"); error != message.end()) {
      runner_->post([callback = std::move(callback), error = errorFromReply(*error, call.method)] {
        callback(error);
      });
      return;
    }
    // A reply with neither error nor result counts as success with an empty object.
    Json result = Json::object();
    if (auto value = message.find("result"); value != message.end()) result = std::move(*value);
    runner_->post([callback = std::move(callback), result = std::move(result)]() mutable {
      callback(std::move(result));
    });
  }

  void handleEvent(Json& message) {
    std::string sessionId;
    // A missing or non-string sessionId leaves the empty string, which routes the event to
    // browser-level subscribers.
    if (auto session = message.find("sessionId");
        session != message.end() && session->is_string()) {
      sessionId = session->get<std::string>();
    }
    std::string method = message["method"].get<std::string>();
    Json params = Json::object();
    if (auto value = message.find("params"); value != message.end()) params = std::move(*value);
    dropRequestBodies(params);
    // Reported on the browser's session or the parent's; params.sessionId names the one that
    // ended. Its calls fail before anyone hears of the event.
    if (method == "Target.detachedFromTarget") {
      if (auto detached = params.find("sessionId");
          detached != params.end() && detached->is_string()) {
        failSessionCalls(detached->get<std::string>());
      }
    }
    // Subscribers are looked up when the event runs, so one removed meanwhile is not called.
    runner_->post([weakRoutes = std::weak_ptr<EventRoutes>(routes_),
                   sessionId = std::move(sessionId), method = std::move(method),
                   params = std::move(params)] {
      const auto routes = weakRoutes.lock();
      if (!routes) return;
      std::vector<std::shared_ptr<Subscriber>> subscribers;
      {
        std::lock_guard lock(routes->mutex);
        if (auto found = routes->bySession.find(sessionId); found != routes->bySession.end()) {
          // Copied so that callbacks run without the mutex and may subscribe or unsubscribe. A
          // subscriber added during the dispatch first sees the next event.
          subscribers = found->second;
        }
      }
      for (const auto& subscriber : subscribers) {
        if (subscriber->active) subscriber->callback(method, params);
      }
    });
  }

  void note(std::string text) {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(mutex_);
      // Copied rather than moved, as later notes need it too.
      handler = noteHandler_;
    }
    if (!handler) {
      std::fprintf(stderr, "devtools: %s\n", text.c_str());
      return;
    }
    runner_->post([handler = std::move(handler), text = std::move(text)] { handler(text); });
  }

  std::shared_ptr<base::TaskRunner> runner_;
  int writeFd_;
  int readFd_;
  int wakeFd_ = -1;
  std::thread ioThread_;

  mutable std::mutex mutex_;
  bool closed_ = false;
  std::string closeReason_;
  // Starts at 1, matching the range handleReply accepts.
  int nextId_ = 1;
  std::shared_ptr<PendingCalls> calls_ = std::make_shared<PendingCalls>();
  std::deque<std::string> outbox_;
  std::shared_ptr<EventRoutes> routes_ = std::make_shared<EventRoutes>();
  std::function<void(const std::string&)> closeHandler_;
  std::function<void(const std::string&)> noteHandler_;
};

// The member takes its copy of the runner before the parameter is moved into the Impl; the header
// declares runner_ first, which fixes that order.
DevToolsConnection::DevToolsConnection(int writeFd, int readFd,
                                       std::shared_ptr<base::TaskRunner> runner)
    : runner_(runner), impl_(std::make_shared<Impl>(writeFd, readFd, std::move(runner))) {
  impl_->start();
}

DevToolsConnection::~DevToolsConnection() {
  // Dropping first means the close below finds no close handler to post. The join comes last
  // because the thread ends only after it sees the close.
  impl_->dropHandlers();
  impl_->close("connection destroyed");
  impl_->join();
}

void DevToolsConnection::send(const std::string& method, Json params, const std::string& sessionId,
                              CommandCallback callback, std::chrono::milliseconds deadline) {
  impl_->send(method, std::move(params), sessionId, std::move(callback), deadline);
}

int DevToolsConnection::subscribe(const std::string& sessionId, EventCallback callback) {
  return impl_->subscribe(sessionId, std::move(callback));
}

void DevToolsConnection::unsubscribe(int token) { impl_->unsubscribe(token); }

void DevToolsConnection::setCloseHandler(std::function<void(const std::string& reason)> handler) {
  impl_->setCloseHandler(std::move(handler));
}

void DevToolsConnection::close(const std::string& reason) { impl_->close(reason); }

bool DevToolsConnection::isClosed() const { return impl_->isClosed(); }

void DevToolsConnection::setNoteHandler(std::function<void(const std::string& note)> handler) {
  impl_->setNoteHandler(std::move(handler));
}

}  // namespace host
