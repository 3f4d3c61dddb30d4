#include "host/devtools/profile_preferences.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace host {

nlohmann::json fixedProfilePreferences() {
  return {{"credentials_enable_service", false},
          {"profile", {{"password_manager_enabled", false}}},
          {"download_bubble", {{"partial_view_enabled", false}}}};
}

bool presetProfilePreferences(const std::string& profileDir, const nlohmann::json& preferences,
                              std::string* error) {
  const std::string folder = profileDir + "/Default";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  const std::string file = folder + "/Preferences";
  nlohmann::json stored = nlohmann::json::object();
  if (std::ifstream in(file); in) {
    std::stringstream text;
    text << in.rdbuf();
    stored = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    // Not ours to replace: the browser resets a broken file itself.
    if (!stored.is_object()) {
      if (error) *error = file + " is not a JSON object";
      return false;
    }
  }
  nlohmann::json merged = stored;
  merged.merge_patch(preferences);
  if (merged == stored) return true;
  // Written beside it and renamed: a browser killed mid-write must not find half a file.
  const std::string temporary = file + ".host-new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << merged.dump();
    if (!out.flush()) {
      if (error) *error = "cannot write " + temporary;
      ::unlink(temporary.c_str());
      return false;
    }
  }
  ::chmod(temporary.c_str(), 0600);
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    if (error) *error = "cannot replace " + file + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace host
