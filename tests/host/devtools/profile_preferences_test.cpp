/*
 * Runs presetProfilePreferences on real files and reads the result back from disk. Each test gets
 * its own temporary directory as the profile, removed afterwards. Between them the tests cover a
 * missing, a valid and a broken Preferences file.
 */
#include "host/devtools/profile_preferences.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace host {
namespace {

using nlohmann::json;

class ProfilePreferences : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/profile-prefs-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    profile_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(profile_); }

  std::string file() const { return profile_ + "/Default/Preferences"; }
  void write(const std::string& text) {
    std::filesystem::create_directories(profile_ + "/Default");
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // preset reads it.
    std::ofstream(file()) << text;
  }
  std::string read() const {
    std::ifstream in(file());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string profile_;
};

TEST_F(ProfilePreferences, ANewProfileGetsThemInAPrivateFile) {
  const base::Status preset = presetProfilePreferences(profile_, fixedProfilePreferences());
  ASSERT_TRUE(preset) << preset.error().message;
  const json stored = json::parse(read());
  EXPECT_EQ(stored["credentials_enable_service"], false);
  EXPECT_EQ(stored["download_bubble"]["partial_view_enabled"], false);
  // Equality, not a mere bit test: any group, other or execute bit would fail it.
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ProfilePreferences, WhatTheBrowserStoredStaysBesideThem) {
  // Both switches start as true, so a false afterwards must come from the preset. The name beside
  // the nested one shows that "profile" is merged, not replaced whole.
  write(R"({"credentials_enable_service": true, "profile": {"name": "Person 1",
            "password_manager_enabled": true}, "zoom": {"level": 1}})");
  const base::Status preset = presetProfilePreferences(profile_, fixedProfilePreferences());
  ASSERT_TRUE(preset) << preset.error().message;
  const json stored = json::parse(read());
  EXPECT_EQ(stored["credentials_enable_service"], false);
  EXPECT_EQ(stored["profile"]["password_manager_enabled"], false);
  EXPECT_EQ(stored["profile"]["name"], "Person 1");
  EXPECT_EQ(stored["zoom"]["level"], 1);
}

TEST_F(ProfilePreferences, ABrokenFileIsLeftToTheBrowser) {
  // The first text is cut off and does not parse; the second is valid JSON but no object.
  for (const char* broken : {"{\"profile\": ", "[1, 2]"}) {
    write(broken);
    const base::Status preset = presetProfilePreferences(profile_, fixedProfilePreferences());
    ASSERT_FALSE(preset) << broken;
    EXPECT_NE(preset.error().message.find("Preferences"), std::string::npos)
        << preset.error().message;
    EXPECT_EQ(read(), broken);
  }
}

}  // namespace
}  // namespace host
