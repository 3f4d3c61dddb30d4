#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace host {

// The browser's own prompts the host keeps out of the page: no offer to save the password a
// user signs in with (a headful browser shows it as a bubble over the page, which the host has
// no part in). Chromium reads them from the profile; there is no switch for them.
nlohmann::json fixedProfilePreferences();

// Merges `preferences` into the default profile's Preferences file under `profileDir` (creating
// it), keeping everything else the browser stored there. False with *error when the file cannot
// be read as JSON or written; the browser then starts with what it had.
bool presetProfilePreferences(const std::string& profileDir, const nlohmann::json& preferences,
                              std::string* error);

}  // namespace host
