#pragma once

// Standard base64 (RFC 4648, '+' and '/', '=' padding), as DevTools sends binary data in JSON.

#include <cstdint>
#include <string_view>
#include <vector>

namespace host::frames {

// Replaces `out` with the decoded bytes; reuses its capacity so a decoder thread allocates once.
// False on any character outside the alphabet, misplaced padding or a length that is not a
// multiple of four (`out` is then unspecified).
bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace host::frames
