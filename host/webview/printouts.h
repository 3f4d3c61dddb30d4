#pragma once

// Printouts: PDFs of a page that the desktop's viewer opens, kept in a folder private to the
// user.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace host {

// $XDG_RUNTIME_DIR/tavrin-portal/printouts, else the same under the user's cache folder.
std::string defaultPrintDirectory();

// Removes the printouts an earlier run left in `directory` (only files named as ours).
void removeOldPrintouts(const std::string& directory);

// Writes `pdf` as a new file of its own name, mode 0600, in `directory` (created, or tightened,
// to 0700). The path.
base::Result<std::string> writePrintout(const std::string& directory,
                                        const std::vector<std::uint8_t>& pdf);

}  // namespace host
