/*
 * Merges a JSON patch into the Preferences file of a profile's Default folder: it reads the file,
 * merges in memory, compares, and replaces the file only when something changed.
 * fixedProfilePreferences supplies one such patch, but the merge takes any.
 */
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

base::Status presetProfilePreferences(const std::string& profileDir,
                                      const nlohmann::json& preferences) {
  const std::string folder = profileDir + "/Default";
  // mkdir makes one level only, so profileDir must exist by now.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Error{base::ErrorCode::kSystem,
                       "cannot create " + folder + ": " + std::strerror(errno)};
  }
  const std::string file = folder + "/Preferences";
  nlohmann::json stored = nlohmann::json::object();
  if (std::ifstream in(file); in) {
    std::stringstream text;
    text << in.rdbuf();
    // A parse failure, an empty file included, yields a discarded value, which is not an object.
    stored = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    // Not ours to replace: the browser resets a broken file itself.
    if (!stored.is_object()) {
      return base::Error{base::ErrorCode::kSystem, file + " is not a JSON object"};
    }
  }
  nlohmann::json merged = stored;
  // Nested objects merge key by key: {"profile":{"name":"x"}} keeps its name and gains
  // password_manager_enabled. A null in the patch would delete the key.
  merged.merge_patch(preferences);
  if (merged == stored) return base::Status::success();
  // Written beside it and renamed: a browser killed mid-write must not find half a file.
  const std::string temporary = file + ".host-new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << merged.dump();
    // Flushed explicitly because the stream's destructor would swallow a write error, and the
    // rename would then install a truncated file.
    if (!out.flush()) {
      ::unlink(temporary.c_str());
      return base::Error{base::ErrorCode::kSystem, "cannot write " + temporary};
    }
  }
  ::chmod(temporary.c_str(), 0600);
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    // Built before the unlink, which may overwrite errno.
    base::Error error{base::ErrorCode::kSystem,
                      "cannot replace " + file + ": " + std::strerror(errno)};
    ::unlink(temporary.c_str());
    return error;
  }
  return base::Status::success();
}

}  // namespace host
