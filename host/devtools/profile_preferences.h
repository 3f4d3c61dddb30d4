#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace host {

// The browser's own prompts the host keeps out of the page, which a headful browser shows over
// it: the offer to save the password a user signs in with, and the download bubble (the host
// reports downloads itself, and moves the files away from where the bubble would open them).
// Chromium reads these from the profile; there is no switch for them.
nlohmann::json fixedProfilePreferences();

// Merges `preferences` into the default profile's Preferences file under `profileDir` (creating
// it), keeping everything else the browser stored there. A kSystem error when the file cannot
// be read as JSON or written; the browser then starts with what it had.
base::Status presetProfilePreferences(const std::string& profileDir,
                                      const nlohmann::json& preferences);

}  // namespace host
