#pragma once

// Printouts: PDFs of a page that the desktop's viewer opens, kept in a folder private to the
// user.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace host {

// $XDG_RUNTIME_DIR/tavrin-portal/printouts, else the same under the user's cache folder.
std::string defaultPrintDirectory();

// How many printouts the folder keeps: the viewer has opened the older ones by now, and the
// folder is often a small in-memory one.
inline constexpr std::size_t kKeptPrintouts = 5;

// Removes the printouts an earlier run left in `directory` (only files named as ours).
void removeOldPrintouts(const std::string& directory);

// Removes all but the `count` newest printouts in `directory` (only files named as ours).
void keepNewestPrintouts(const std::string& directory, std::size_t count);

// Writes `pdf` as a new file of its own name, mode 0600, in `directory` (created, or tightened,
// to 0700). The path.
base::Result<std::string> writePrintout(const std::string& directory,
                                        const std::vector<std::uint8_t>& pdf);

}  // namespace host
