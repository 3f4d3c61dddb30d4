/*
 * Checks how the browser's argument list is put together, how its executable is looked up, and how
 * its profile directory is named and created. The argument tests touch no files, since the profile
 * path and the root flag are passed in. The lookup and directory tests share a fixture with a
 * scratch directory under /tmp, where they set permission bits and look at the resulting modes,
 * error codes and messages. The last test changes HOME and XDG_DATA_HOME for the whole process and
 * restores them itself.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/devtools/browser_command_line.h"
#include "host/devtools/profile_directory.h"

namespace host {
namespace {

// Matches a whole argument, so a switch that carries a value is found only when the value is given
// too.
bool contains(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

// rfind with position 0 can match only at the start, so this also catches a switch with any value
// attached, such as a port number after an equals sign.
bool anyStartsWith(const std::vector<std::string>& args, const std::string& prefix) {
  return std::any_of(args.begin(), args.end(),
                     [&](const std::string& arg) { return arg.rfind(prefix, 0) == 0; });
}

TEST(BrowserArguments, PipeOnlyHeadlessWithPrivacySwitchesAndStartPageLast) {
  BrowserOptions options;
  options.extraArgs = {"--lang=de"};
  const auto args = browserArguments(options, "/p", /*runningAsRoot=*/false);
  for (const char* required :
       {"--headless=new", "--remote-debugging-pipe", "--user-data-dir=/p",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--no-first-run", "--no-default-browser-check", "--disable-quic", "--disable-extensions",
        "--disable-default-apps", "--password-store=basic", "--use-mock-keychain"}) {
    EXPECT_TRUE(contains(args, required)) << required;
  }
  EXPECT_FALSE(contains(args, "--no-sandbox"));
  EXPECT_FALSE(anyStartsWith(args, "--remote-debugging-port"));
  EXPECT_FALSE(anyStartsWith(args, "--ignore-certificate-errors"));
  ASSERT_GE(args.size(), 2u);
  // Extra arguments go after the built-in switches but before the start page, which has to stay
  // last.
  EXPECT_EQ(args[args.size() - 2], "--lang=de");
  EXPECT_EQ(args.back(), "about:blank");
}

TEST(BrowserArguments, SandboxOffOnlyForRootAndTrustedKeysAreTheOnlyCertificateException) {
  BrowserOptions options;
  options.headless = false;
  // The empty entry in the middle must vanish: the joined list below is AAAA=,BBBB= with no
  // doubled comma.
  options.trustedSpki = {"AAAA=", "", "BBBB="};
  const auto args = browserArguments(options, "/p", /*runningAsRoot=*/true);
  EXPECT_TRUE(contains(args, "--no-sandbox"));
  EXPECT_FALSE(contains(args, "--headless=new"));
  EXPECT_TRUE(contains(args, "--ignore-certificate-errors-spki-list=AAAA=,BBBB="));
  // This needs the exact match of contains(): a prefix test would also hit the key-list switch
  // expected just above.
  EXPECT_FALSE(contains(args, "--ignore-certificate-errors"));
}

class ExecutableAndProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array, not
    // a pointer to a literal.
    char pattern[] = "/tmp/devtools-unit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so a
  // comparison with 0700 also rules out those special bits.
  static mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // mode changes. The explicit chmod makes the mode independent of the umask.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
  }
  std::string root;
};

TEST_F(ExecutableAndProfileTest, FindExecutableSearchesThePathInOrder) {
  ::mkdir((root + "/a").c_str(), 0755);
  ::mkdir((root + "/b").c_str(), 0755);
  writeFile(root + "/a/browser", "not executable", 0644);
  writeFile(root + "/b/browser", "#!/bin/sh\n", 0755);
  // The lookup must pass over a directory that does not exist and a file without execute
  // permission, then settle on the third entry.
  const auto found = findExecutable("browser", root + "/missing:" + root + "/a:" + root + "/b");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, root + "/b/browser");

  // Names containing a slash are tried as paths, even with an empty search path, and get a
  // different message from bare names.
  const struct {
    std::string name;
    std::string searchPath;
    base::ErrorCode code;
    std::string message;
  } missing[] = {
      {"chromium-nowhere", root + "/a", base::ErrorCode::kSystem,
       "chromium-nowhere not found in PATH"},
      {root + "/a/browser", "", base::ErrorCode::kSystem,
       root + "/a/browser not found or not executable"},
      // A directory is no executable.
      {root + "/a", "", base::ErrorCode::kSystem, root + "/a not found or not executable"},
      {"", root + "/b", base::ErrorCode::kInvalidArgument, "no browser executable given"},
  };
  for (const auto& c : missing) {
    SCOPED_TRACE(c.name);
    const auto result = findExecutable(c.name, c.searchPath);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST_F(ExecutableAndProfileTest, ProfileDirectoryIsCreatedPrivateAndTightenedWhenItExists) {
  const std::string nested = root + "/x/y/profile";
  base::Status made = ensurePrivateDirectory(nested);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(modeOf(nested), 0700u);
  // The parent created on the way is private as well, not just the last component.
  EXPECT_EQ(modeOf(root + "/x/y"), 0700u);

  ::chmod(nested.c_str(), 0755);
  made = ensurePrivateDirectory(nested);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(modeOf(nested), 0700u);
  ASSERT_TRUE(ensurePrivateDirectory(nested + "/")) << "a trailing slash is fine";

  writeFile(root + "/file", "", 0600);
  // A regular file in the directory's place is an error, and so is one in the middle of the path,
  // as the next call checks.
  EXPECT_FALSE(ensurePrivateDirectory(root + "/file"));
  made = ensurePrivateDirectory(root + "/file/profile");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().code, base::ErrorCode::kSystem);
  EXPECT_NE(made.error().message.find(root + "/file"), std::string::npos) << made.error().message;
}

TEST(DefaultProfileDir, FollowsXdgDataHomeAndIgnoresRelativeValues) {
  const char* savedXdg = ::getenv("XDG_DATA_HOME");
  // Copied before the first setenv, which may invalidate the pointer getenv returned. Afterwards
  // savedXdg serves only to tell whether the variable was set.
  const std::string saved = savedXdg ? savedXdg : "";
  const std::string savedHome = ::getenv("HOME") ? ::getenv("HOME") : "/";
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(defaultProfileDir(), "/data/home/tavrin-portal/browser-profile");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_DATA_HOME counts as unset, so the path is built from HOME instead.
  EXPECT_EQ(defaultProfileDir(), "/home/someone/.local/share/tavrin-portal/browser-profile");
  ::setenv("HOME", savedHome.c_str(), 1);
  // An unset variable must be removed again; restoring it as an empty string would leave a
  // different environment for later tests.
  if (savedXdg) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace host
