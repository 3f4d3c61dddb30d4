/*
 * Answers questions about running processes by reading /proc afresh on each call, with no state
 * kept between calls. The scans list the pids, read each one's stat or cmdline file and pair the
 * pid with its start time, which stillRunning later compares. A process may end between the
 * listing and the reading; its stat then gives nothing and it is left out.
 */
#include "tests/host/devtools/process_scan.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

namespace host::testing {

namespace {

struct StatLine {
  char state = '?';
  pid_t parent = 0;
  unsigned long long startTime = 0;
};

std::optional<StatLine> readStat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or ')', so fields are
  // counted from the last ')'. An unreadable file leaves the text empty and ends here too.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  StatLine line;
  fields >> line.state >> line.parent;
  // Field 22 is the start time; fields 3 and 4 were just read.
  std::string skip;
  for (int field = 5; field < 22; ++field) fields >> skip;
  fields >> line.startTime;
  if (!fields) return std::nullopt;
  return line;
}

std::vector<pid_t> allPids() {
  std::vector<pid_t> pids;
  DIR* dir = ::opendir("/proc");
  if (!dir) return pids;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Names such as "self" give 0, and "12ab" stops at 'a'.
    if (pid > 0 && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  return pids;
}

}  // namespace

std::string commandLineOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

std::vector<ProcessIdentity> processesWithArgument(const std::string& needle) {
  std::vector<ProcessIdentity> found;
  for (pid_t pid : allPids()) {
    if (commandLineOf(pid).find(needle) == std::string::npos) continue;
    const auto stat = readStat(pid);
    if (stat && stat->state != 'Z') found.push_back({pid, stat->startTime});
  }
  return found;
}

std::vector<ProcessIdentity> descendantsOf(pid_t root) {
  // Zombies stay in the table, since a live process's parent chain may pass through one.
  std::map<pid_t, StatLine> table;
  for (pid_t pid : allPids()) {
    if (auto stat = readStat(pid)) table[pid] = *stat;
  }
  std::vector<ProcessIdentity> found;
  for (const auto& [pid, stat] : table) {
    if (stat.state == 'Z') continue;
    // Climbs until root, pid 1 or an unlisted parent; with root 50, 70 -> 60 -> 50 matches.
    for (pid_t up = stat.parent; up > 1;) {
      if (up == root) {
        found.push_back({pid, stat.startTime});
        break;
      }
      auto parent = table.find(up);
      if (parent == table.end()) break;
      up = parent->second.parent;
    }
  }
  return found;
}

bool stillRunning(const ProcessIdentity& process) {
  const auto stat = readStat(process.pid);
  return stat && stat->state != 'Z' && stat->startTime == process.startTime;
}

}  // namespace host::testing
