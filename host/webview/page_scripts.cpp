/*
 * Builds JavaScript source by filling the placeholders of script templates embedded at build time.
 * Each builder turns its arguments into JavaScript source text, with jsLiteral for strings and
 * lists and fixed3 for coordinates, and hands them with its template to fillPlaceholders, which
 * throws when the two don't match. makePageBindingNames gives different names on each call, so the
 * scripts and the permission reply of a page have to be built from the same PageBindingNames, or
 * they would refer to different functions.
 */
#include "host/webview/page_scripts.h"

#include <cstdio>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

// Generated at build time from host/webview/page_scripts/*.js (page_scripts.cmake there).
#include "host/webview/page_scripts_text.h"
#include "host/webview/text_limits.h"

namespace host {

namespace {

// JSON is a JavaScript literal; ASCII-only output keeps U+2028 and friends out of the source.
std::string jsLiteral(const nlohmann::json& value) {
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would make dump
  // throw.
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Sixteen base-36 digits: a draw of 9 gives '9', 10 gives 'a' and 35 gives 'z', all allowed in a
// JavaScript identifier after the prefix.
std::string randomSuffix() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> digit(0, 35);
  std::string suffix;
  for (int i = 0; i < 16; ++i) {
    const unsigned d = digit(device);
    suffix += static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
  }
  return suffix;
}

bool isCapitalOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The length of the placeholder that starts at `at`, or 0 when none does.
std::size_t placeholderLength(std::string_view text, std::size_t at) {
  if (text.substr(at, 2) != "__") return 0;
  std::size_t i = at + 2;
  // The name has to start with a capital, so an ordinary identifier such as __proto__ stays in the
  // script untouched.
  if (i >= text.size() || text[i] < 'A' || text[i] > 'Z') return 0;
  // Each pass takes one word and looks past the underscore that follows: another underscore ends
  // the placeholder, a capital or digit starts the next word. In __MAX_TEXT__ i stops at 5, goes
  // on from 6, stops at 10 and the result is 12.
  for (;;) {
    while (i < text.size() && isCapitalOrDigit(text[i])) ++i;
    if (i + 1 >= text.size() || text[i] != '_') return 0;
    if (text[i + 1] == '_') return i + 2 - at;
    if (!isCapitalOrDigit(text[i + 1])) return 0;
    ++i;
  }
}

// %.3f, as the cursor probe has always had its coordinates.
std::string fixed3(double value) {
  // The largest double has 309 digits before the point; with sign, point and three decimals that
  // is 314 characters, so the buffer holds any value.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  return buffer;
}

}  // namespace

PageBindingNames makePageBindingNames() {
  const std::string suffix = randomSuffix();
  // The values are matched to the struct's members by position, so this order must follow the
  // declaration of PageBindingNames.
  return {"__tavrinMessage_" + suffix,     "__tavrinFullScreen_" + suffix,
          "__tavrinPermission_" + suffix,  "__tavrinPermissionReply_" + suffix,
          "__tavrinTitle_" + suffix,       "__tavrinClipboard_" + suffix,
          "__tavrinPrint_" + suffix,       "__tavrinExternalLink_" + suffix,
          "__tavrinContextMenu_" + suffix, "__tavrinFocus_" + suffix};
}

std::string fillPlaceholders(std::string_view script,
                             std::initializer_list<PlaceholderValue> values) {
  std::vector<bool> used(values.size(), false);
  std::string filled;
  std::size_t copied = 0;
  for (std::size_t at = script.find("__"); at != std::string_view::npos;) {
    const std::size_t length = placeholderLength(script, at);
    if (length == 0) {
      // One step on, not two: in ___X__ the first pair of underscores starts no placeholder, but
      // the pair one character later does.
      at = script.find("__", at + 1);
      continue;
    }
    const std::string_view placeholder = script.substr(at, length);
    const PlaceholderValue* value = nullptr;
    std::size_t index = 0;
    for (const PlaceholderValue& candidate : values) {
      // The first match wins, so a placeholder listed twice in values leaves its second entry
      // unused and ends in the exception below.
      if (candidate.placeholder == placeholder) {
        value = &candidate;
        used[index] = true;
        break;
      }
      ++index;
    }
    if (value == nullptr) {
      throw std::logic_error("page script: the placeholder " + std::string(placeholder) +
                             " has no value");
    }
    filled.append(script.substr(copied, at - copied)).append(value->value);
    copied = at + length;
    // The search goes on in the script, behind the placeholder, and never looks at the text just
    // inserted.
    at = script.find("__", copied);
  }
  filled.append(script.substr(copied));
  std::size_t index = 0;
  for (const PlaceholderValue& value : values) {
    if (!used[index++]) {
      throw std::logic_error("page script: no placeholder " + std::string(value.placeholder) +
                             " to fill");
    }
  }
  return filled;
}

std::string mainWorldScript(const PageBindingNames& names,
                            const std::vector<std::string>& trustedOrigins) {
  // The title and focusReport names are left out, as they belong to the isolated world.
  const nlohmann::json namesJson{
      {"message", names.message},           {"fullScreen", names.fullScreen},
      {"permission", names.permission},     {"permissionReply", names.permissionReply},
      {"clipboard", names.clipboard},       {"print", names.print},
      {"externalLink", names.externalLink}, {"contextMenu", names.contextMenu}};
  return fillPlaceholders(page_script_text::kMainWorld,
                          {{"__NAMES__", jsLiteral(namesJson)},
                           {"__TRUSTED__", jsLiteral(trustedOrigins)},
                           {"__MAX_TEXT__", std::to_string(kMaxClipboardText)}});
}

std::string isolatedWorldScript(const PageBindingNames& names, bool inPagePopups) {
  // The flag goes in as a bare word; a quoted "false" would be a non-empty string, which
  // JavaScript counts as true.
  return fillPlaceholders(page_script_text::kIsolatedWorld,
                          {{"__TITLE__", jsLiteral(names.title)},
                           {"__FOCUS_REPORT__", jsLiteral(names.focusReport)},
                           {"__MAX_TITLE__", std::to_string(kMaxTitleBytes)},
                           {"__IN_PAGE_POPUPS__", inPagePopups ? "true" : "false"}});
}

std::string frameWorldScript(const PageBindingNames& names) {
  return fillPlaceholders(page_script_text::kFrameWorld,
                          {{"__FOCUS_REPORT__", jsLiteral(names.focusReport)}});
}

std::string cursorProbeExpression(double x, double y) {
  return fillPlaceholders(page_script_text::kCursorProbeExpression,
                          {{"__X__", fixed3(x)}, {"__Y__", fixed3(y)}});
}

// As a JSON string the text stays a single literal, whatever quotes, backslashes or line breaks it
// holds.
std::string pasteExpression(const std::string& text) {
  return fillPlaceholders(page_script_text::kPasteExpression, {{"__TEXT__", jsLiteral(text)}});
}

std::string editCommandExpression(const std::string& command) {
  return fillPlaceholders(page_script_text::kEditCommandExpression,
                          {{"__COMMAND__", jsLiteral(command)}});
}

std::string permissionReplyExpression(const PageBindingNames& names, long long requestId,
                                      bool granted) {
  return fillPlaceholders(page_script_text::kPermissionReplyExpression,
                          {{"__FUNCTION__", jsLiteral(names.permissionReply)},
                           {"__ID__", std::to_string(requestId)},
                           {"__GRANTED__", granted ? "true" : "false"}});
}

}  // namespace host
