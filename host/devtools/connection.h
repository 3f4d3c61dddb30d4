#pragma once

// A DevTools protocol connection over Chromium's --remote-debugging-pipe: NUL-terminated JSON
// messages, our own message ids, pending calls, and events routed by session id, then by
// method. Any I/O error or end of stream is one idempotent close that fails every pending call.
// Every call has a deadline, and a call pending on a session fails once the browser reports
// that session detached. Errors name the call's method. Every callback (results, events, the close
// handler) runs on the runner given at construction, one at a time; send() may be called from any
// thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/task_runner.h"

namespace host {

using Json = nlohmann::json;

// Nesting allowed in any message from the browser (page content can reach us through it).
inline constexpr int kMaxJsonDepth = 512;

// How long a call may wait for its answer by default. Generous: a page may keep its renderer
// busy that long, e.g. behind a script dialog the user has not answered yet, and every call to
// its session waits for it.
inline constexpr std::chrono::milliseconds kDefaultCallDeadline = std::chrono::seconds(180);

// The call's result, or why there is none: kRefused with the protocol's code for an error
// reply, kClosed when the browser, the connection or the call's session went away, kTimeout past
// the deadline; the call's method in every error.
using CommandCallback = std::function<void(base::Result<Json> reply)>;
// Event method (e.g. "Page.frameNavigated") and its params.
using EventCallback = std::function<void(const std::string& method, const Json& params)>;

class DevToolsConnection {
 public:
  // Takes ownership of both descriptors: writeFd is the browser's fd 3, readFd its fd 4.
  DevToolsConnection(int writeFd, int readFd, std::shared_ptr<base::TaskRunner> runner);
  // Closes with reason "connection destroyed" and joins the reader thread. Subscribers and the
  // close handler are dropped first and never run again, but pending calls still fail on the
  // runner: their callbacks must not hold raw pointers to objects that die with the connection.
  ~DevToolsConnection();
  DevToolsConnection(const DevToolsConnection&) = delete;
  DevToolsConnection& operator=(const DevToolsConnection&) = delete;

  // sessionId empty: the browser target. After close the callback fails with kClosed; without
  // an answer within `deadline` with kTimeout (a later answer is dropped).
  void send(const std::string& method, Json params, const std::string& sessionId = {},
            CommandCallback callback = {},
            std::chrono::milliseconds deadline = kDefaultCallDeadline);
  // Events of one session ("" = browser-level events). Returns a token for unsubscribe.
  int subscribe(const std::string& sessionId, EventCallback callback);
  void unsubscribe(int token);
  // Runs once, on the runner, after the connection has closed for any reason.
  void setCloseHandler(std::function<void(const std::string& reason)> handler);
  // Idempotent. Fails every pending call with kClosed.
  void close(const std::string& reason);
  bool isClosed() const;
  // Messages that were dropped (unparsable, nested too deep, oversized, unknown reply id) are
  // reported here, on the runner; without a handler they go to stderr.
  void setNoteHandler(std::function<void(const std::string& note)> handler);

  std::shared_ptr<base::TaskRunner> runner() const { return runner_; }

 private:
  class Impl;
  std::shared_ptr<base::TaskRunner> runner_;
  std::shared_ptr<Impl> impl_;
};

// A view on one attached target session of a connection.
class DevToolsSession {
 public:
  DevToolsSession(std::shared_ptr<DevToolsConnection> connection, std::string sessionId);
  ~DevToolsSession();  // unsubscribes its handlers

  const std::string& id() const { return sessionId_; }
  DevToolsConnection& connection() const { return *connection_; }
  void send(const std::string& method, Json params = Json::object(), CommandCallback callback = {},
            std::chrono::milliseconds deadline = kDefaultCallDeadline);
  // Handler for one event method of this session; several handlers per method are allowed.
  // Handlers run on the connection's runner, in the order they were added.
  void on(const std::string& eventMethod, std::function<void(const Json& params)> handler);

 private:
  std::shared_ptr<DevToolsConnection> connection_;
  std::string sessionId_;
  int token_ = 0;
  std::shared_ptr<std::multimap<std::string, std::function<void(const Json&)>>> handlers_;
  std::shared_ptr<std::mutex> handlersMutex_;  // on() may race with events arriving on the runner
};

}  // namespace host
