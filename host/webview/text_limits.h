#pragma once

// How much of what a page chooses the host passes on: a page's title, address or message can be
// as large as it likes, and the UI keeps what it is sent (a stream nobody listens to included).

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

inline constexpr std::size_t kMaxTitleBytes = 1024;       // a few hundred characters in any script
inline constexpr std::size_t kMaxUrlBytes = 8 * 1024;     // far beyond any real address
inline constexpr std::size_t kMaxMessageBytes = 1 << 20;  // a portal's message is data, not files

// At most `maxBytes` of UTF-8 `text`, cut before a character rather than inside it.
std::string cutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace host
