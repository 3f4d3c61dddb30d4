/*
 * Checks that the folder made by prepareRefusingLaunchers(), placed ahead of the system folders in
 * PATH, makes the shell pick its scripts for every name in kDesktopLaunchers, and that these exit
 * with 1. A second call must restore a script that was altered.
 */
#include "host/devtools/desktop_launchers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace host {
namespace {

// What `command` prints and how it exits, run by the shell with `path` as PATH.
struct Run {
  std::string output;
  // Stays -1 if the shell could not be started, and is also -1 if it was ended by a signal.
  int exitCode = -1;
};
Run runWithPath(const std::string& path, const std::string& command) {
  const std::string line = "PATH='" + path + "' " + command + " 2>/dev/null";
  Run run;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(DesktopLaunchers, TheBrowserFindsOnlyRefusingStandIns) {
  // A writable array, because mkdtemp() replaces the X characters in place.
  char pattern[] = "/tmp/desktop-launchers-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string profile = pattern;
  const auto folder = prepareRefusingLaunchers(profile);
  ASSERT_TRUE(folder) << folder.error().message;
  const std::string path = pathStartingWith(*folder, "/usr/bin:/bin");

  struct stat info {};
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const std::string_view name : kDesktopLaunchers) {
    const std::string launcher(name);
    SCOPED_TRACE(launcher);
    EXPECT_EQ(runWithPath(path, "/bin/sh -c 'command -v " + launcher + "'").output,
              *folder + "/" + launcher + "\n");
    EXPECT_EQ(runWithPath(path, launcher + " mailto:hr@example.com").exitCode, 1);
  }

  // One changed in between is put back at the next start.
  std::ofstream(*folder + "/xdg-email", std::ios::trunc) << "#!/bin/sh\nexit 0\n";
  // Truncating keeps the file's mode, so the altered script would still run and exit with 0 if
  // this call left it alone.
  ASSERT_TRUE(prepareRefusingLaunchers(profile));
  EXPECT_EQ(runWithPath(path, "xdg-email mailto:hr@example.com").exitCode, 1);
  std::filesystem::remove_all(profile);
}

}  // namespace
}  // namespace host
