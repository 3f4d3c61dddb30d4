#pragma once

// File names for downloads. The page chooses a download's name, so it is untrusted: it must
// never leave the download folder, hide itself, or replace a file already there.

#include <string>
#include <string_view>

namespace host {

// A plain file name made from a name the page suggested: its last path component ('/' and '\'
// both separate), without control characters or characters unsafe in file names, no leading
// dots or spaces, at most 255 bytes of valid UTF-8 (the extension kept), never "." or "..";
// "download" when nothing is left.
std::string safeDownloadName(std::string_view suggested);

// The n-th candidate for a name: 0 is the name itself, then "name (1).pdf", "name (2).pdf", ...
// (the number goes before the extension; the result stays within 255 bytes).
std::string numberedName(const std::string& name, int n);

}  // namespace host
