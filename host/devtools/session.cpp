/*
 * Gives one DevTools session its own view of a shared connection. Commands go out with the
 * session's id, and events arriving for it are dispatched by method name to the handlers added
 * with on(). The constructor subscribes and the destructor unsubscribes with the same token.
 */
#include <utility>
#include <vector>

#include "host/devtools/connection.h"

namespace host {

DevToolsSession::DevToolsSession(std::shared_ptr<DevToolsConnection> connection,
                                 std::string sessionId)
    : connection_(std::move(connection)),
      sessionId_(std::move(sessionId)),
      handlers_(std::make_shared<std::multimap<std::string, std::function<void(const Json&)>>>()),
      handlersMutex_(std::make_shared<std::mutex>()) {
  // The subscription holds the handler table itself, not this session, so an event already
  // queued when the session dies finds its table intact (and unsubscribed).
  token_ = connection_->subscribe(sessionId_, [handlers = handlers_, mutex = handlersMutex_](
                                                  const std::string& method, const Json& params) {
    // Copied under the lock and called after it is released, so a handler may itself call on()
    // without deadlocking on the mutex. A handler added that way misses the current event.
    std::vector<std::function<void(const Json&)>> matching;
    {
      std::lock_guard lock(*mutex);
      auto [first, last] = handlers->equal_range(method);
      for (auto it = first; it != last; ++it) matching.push_back(it->second);
    }
    for (const auto& handler : matching) handler(params);
  });
}

DevToolsSession::~DevToolsSession() { connection_->unsubscribe(token_); }

void DevToolsSession::send(const std::string& method, Json params, CommandCallback callback,
                           std::chrono::milliseconds deadline) {
  connection_->send(method, std::move(params), sessionId_, std::move(callback), deadline);
}

void DevToolsSession::on(const std::string& eventMethod,
                         std::function<void(const Json& params)> handler) {
  std::lock_guard lock(*handlersMutex_);
  // A multimap keeps earlier handlers for the same method; they run in the order they were added.
  handlers_->emplace(eventMethod, std::move(handler));
}

}  // namespace host
