#include "host/webview/download_names.h"

#include <cstdint>

namespace host {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
// An extension longer than this is no extension worth keeping when the name is cut.
constexpr std::size_t kMaxExtensionBytes = 16;

// Decodes one UTF-8 sequence at `at`; its length, or 0 when it is not valid UTF-8.
std::size_t utf8Length(std::string_view text, std::size_t at, std::uint32_t* codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode.
  if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *codePoint = value;
  return length;
}

// Characters a file name should not carry: controls (C0, DEL, C1), those other systems refuse
// or shells and file managers treat specially, and invisible direction and format marks that
// can disguise an extension ("invoice\u202Efdp.exe").
bool isUnsafe(std::uint32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      break;
  }
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a character boundary
// (`text` is valid UTF-8).
std::string_view utf8Prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string trim(std::string text) {
  const auto first = text.find_first_not_of(" .");
  if (first == std::string::npos) return {};
  text.erase(0, first);
  // Trailing dots and spaces vanish on some file systems; a name should look the same anywhere.
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

// Cuts `name` to `limit` bytes, keeping a short extension.
std::string fitName(const std::string& name, std::size_t limit) {
  if (name.size() <= limit) return name;
  const std::size_t dot = name.rfind('.');
  std::string extension;
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes) {
    extension = name.substr(dot);
  }
  const std::string_view stem(name.data(), name.size() - extension.size());
  std::string fitted(utf8Prefix(stem, limit - extension.size()));
  while (!fitted.empty() && (fitted.back() == ' ' || fitted.back() == '.')) fitted.pop_back();
  if (fitted.empty()) return std::string(utf8Prefix(name, limit));
  return fitted + extension;
}

}  // namespace

std::string safeDownloadName(std::string_view suggested) {
  const std::size_t separator = suggested.find_last_of("/\\");
  if (separator != std::string_view::npos) suggested.remove_prefix(separator + 1);
  std::string cleaned;
  for (std::size_t at = 0; at < suggested.size();) {
    std::uint32_t c = 0;
    const std::size_t length = utf8Length(suggested, at, &c);
    if (length == 0) {  // invalid UTF-8: the byte goes
      ++at;
      continue;
    }
    if (!isUnsafe(c)) cleaned.append(suggested.substr(at, length));
    at += length;
  }
  cleaned = fitName(trim(std::move(cleaned)), kMaxNameBytes);
  cleaned = trim(std::move(cleaned));
  return cleaned.empty() ? "download" : cleaned;
}

std::string numberedName(const std::string& name, int n) {
  if (n <= 0) return name;
  const std::string suffix = " (" + std::to_string(n) + ")";
  const std::size_t dot = name.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  const std::string stem = name.substr(0, name.size() - extension.size());
  const std::size_t room = kMaxNameBytes - suffix.size() - extension.size();
  return std::string(utf8Prefix(stem, room)) + suffix + extension;
}

}  // namespace host
