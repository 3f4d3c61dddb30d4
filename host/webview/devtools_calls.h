#pragma once

// Small helpers for sending DevTools commands on behalf of a UI command.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/devtools/connection.h"
#include "messaging/method_channel.h"

namespace host {

using DevToolsCommand = std::pair<std::string, Json>;

// Sends every command at once; `done` runs once, after the last reply, with the first error (or
// success).
void sendAll(DevToolsSession& session, std::vector<DevToolsCommand> commands,
             std::function<void(base::Status)> done);

// The UI's error for a failed call: "browser-closed" when the browser went away, bad arguments
// when the input was refused before it reached the browser, else a browser error.
messaging::MethodResult resultForDevToolsError(const base::Error& error);

// A command callback that answers the UI: success (the result is not needed) or the mapped error.
CommandCallback replyWhenDone(messaging::MethodChannel::ResultCallback respond);

}  // namespace host
