/*
 * Reads the UI's replies and a page's own strings into typed values. A malformed dialog reply
 * counts as a cancel and malformed credentials as none, whereas a drag event is a command, so a
 * bad one throws. The only state is DialogLoopGuard's map, keyed by origin: opening is asked
 * before a question is shown, closed is told once it is answered, and suppress makes each later
 * opening for that origin report that no question is to be asked.
 */
#include "host/webview/browser_ui_replies.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "host/webview/channel_arguments.h"
#include "host/webview/origin.h"
#include "protocol/browser_ui_protocol.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace dialog_type = protocol::browser_ui::dialog_type;

// Only a beforeunload dialog tells this from suppressedDialog: cancelling it keeps the user on the
// page, while suppression lets the page be left.
DialogAnswer cancelledDialog(std::string_view type) {
  return DialogAnswer{type == dialog_type::kAlert, {}, false};
}

DialogAnswer suppressedDialog(std::string_view type) {
  return DialogAnswer{type == dialog_type::kAlert || type == dialog_type::kBeforeUnload, {}, false};
}

// One ill-typed field spoils the whole reply: {"accept": true, "suppress": 1} on a confirm is a
// cancel, not an accept. Null in an optional field counts as absent.
DialogAnswer dialogAnswerFrom(const MethodResult& reply, std::string_view type) {
  const auto* map =
      reply.kind == MethodResult::Kind::Success ? reply.value.getIf<messaging::Map>() : nullptr;
  if (map == nullptr) return cancelledDialog(type);
  const Value* accept = map->find("accept");
  const Value* promptText = map->find("promptText");
  const Value* suppress = map->find("suppress");
  if (accept == nullptr || !accept->isBool()) return cancelledDialog(type);
  if (promptText != nullptr && !promptText->isNull() && !promptText->isString()) {
    return cancelledDialog(type);
  }
  if (suppress != nullptr && !suppress->isNull() && !suppress->isBool()) {
    return cancelledDialog(type);
  }
  DialogAnswer answer;
  // An alert has nothing to refuse.
  answer.accept = accept->asBool() || type == dialog_type::kAlert;
  if (answer.accept && type == dialog_type::kPrompt && promptText != nullptr &&
      promptText->isString()) {
    answer.promptText = promptText->asString();
  }
  answer.suppress = suppress != nullptr && suppress->isBool() && suppress->asBool();
  return answer;
}

DialogLoopGuard::Decision DialogLoopGuard::opening(const std::string& origin,
                                                   Clock::time_point now) {
  // Forgetting comes first, so a record that survives is either suppressed or under three minutes
  // old, and finding one is enough to offer suppression. With the last answer at 0:00, a question
  // at 2:59 gets the offer; at 3:00 the record is gone and the question counts as a first one.
  forgetQuietOrigins(now);
  const auto [record, first] = origins_.try_emplace(origin, Record{now, false});
  if (record->second.suppressed) return {true, false};
  record->second.last = now;
  return {false, !first};
}

void DialogLoopGuard::closed(const std::string& origin, Clock::time_point now) {
  if (const auto record = origins_.find(origin); record != origins_.end()) {
    record->second.last = now;
  }
}

// Creates the record if the origin has none; its unset time is never compared, as suppressed
// records do not age out.
void DialogLoopGuard::suppress(const std::string& origin) { origins_[origin].suppressed = true; }

// Only suppressed origins are kept for long: the rest stay bounded by what one window asks.
void DialogLoopGuard::forgetQuietOrigins(Clock::time_point now) {
  std::erase_if(origins_, [now](const auto& entry) {
    return !entry.second.suppressed && now - entry.second.last >= kLoopWindow;
  });
}

std::vector<std::string> splitAcceptList(std::string_view accept) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start <= accept.size()) {
    std::size_t end = accept.find(',', start);
    if (end == std::string_view::npos) end = accept.size();
    std::string_view entry = accept.substr(start, end - start);
    while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.front()))) {
      entry.remove_prefix(1);
    }
    while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.back()))) {
      entry.remove_suffix(1);
    }
    if (!entry.empty()) entries.emplace_back(entry);
    start = end + 1;
  }
  return entries;
}

bool isExistingFile(const std::string& path) {
  // A NUL would cut the path short for stat() but not for the browser.
  if (!path.starts_with('/') || path.find('\0') != std::string::npos) return false;
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes and a dangling one does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> existingFiles(const Value& paths) {
  std::vector<std::string> files;
  const auto* list = paths.getIf<messaging::List>();
  if (list == nullptr) return files;
  for (const Value& path : *list) {
    if (const auto* text = path.getIf<std::string>(); text != nullptr && isExistingFile(*text)) {
      files.push_back(*text);
    }
  }
  return files;
}

// Both fields must be there as text, but either may be empty: an empty password is still an
// answer, not a cancel.
std::optional<Credentials> credentialsFrom(const MethodResult& reply) {
  const auto* map =
      reply.kind == MethodResult::Kind::Success ? reply.value.getIf<messaging::Map>() : nullptr;
  if (map == nullptr) return std::nullopt;
  const Value* username = map->find("username");
  const Value* password = map->find("password");
  if (username == nullptr || password == nullptr || !username->isString() ||
      !password->isString()) {
    return std::nullopt;
  }
  return Credentials{username->asString(), password->asString()};
}

// Read apart from credentialsFrom, so a reply without a username can cancel the sign-in and still
// stop further questions.
bool asksToSuppress(const MethodResult& reply) {
  const auto* map =
      reply.kind == MethodResult::Kind::Success ? reply.value.getIf<messaging::Map>() : nullptr;
  const Value* suppress = map != nullptr ? map->find("suppress") : nullptr;
  return suppress != nullptr && suppress->isBool() && suppress->asBool();
}

std::string webOrigin(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return {};
  std::string scheme(url.substr(0, schemeEnd));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https") return {};
  std::string_view authority = url.substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  // The last '@' counts: "u@v@host" leaves "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.empty() || authority.starts_with(':')) return {};
  return normalizeOrigin(scheme + "://" + std::string(authority));
}

DragCommand parseDragEvent(const Value& arguments) {
  const auto& map = mapOf(arguments, "dragEvent");
  DragCommand drag;
  drag.type = textField(map, "type");
  namespace drag_type = protocol::drag_type;
  if (drag.type != drag_type::kEnter && drag.type != drag_type::kOver &&
      drag.type != drag_type::kDrop && drag.type != drag_type::kLeave) {
    throw ArgumentError("\"type\" must be enter, over, drop or leave");
  }
  drag.x = finiteNumber(field(map, "x"), "\"x\"");
  drag.y = finiteNumber(field(map, "y"), "\"y\"");
  if (const Value* files = map.find("files"); files != nullptr && !files->isNull()) {
    const auto* list = files->getIf<messaging::List>();
    if (list == nullptr) throw ArgumentError("\"files\" must be a list of paths");
    for (const Value& path : *list) {
      const auto* text = path.getIf<std::string>();
      if (text == nullptr) throw ArgumentError("\"files\" must hold text only");
      drag.files.push_back(*text);
    }
  }
  const int allModifiers = protocol::kModifierAlt | protocol::kModifierControl |
                           protocol::kModifierMeta | protocol::kModifierShift;
  // Masking before the cast drops unknown bits and keeps the 64-bit value within int.
  drag.modifiers = static_cast<int>(optionalIntField(map, "modifiers", 0) & allModifiers);
  return drag;
}

}  // namespace host
