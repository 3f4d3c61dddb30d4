/*
 * Reads /proc afresh on each call to find the processes of a run and what CPU time and memory they
 * take. processGroupOf gathers the pids, and cpuTicks and the summing pssKiB take such a set. A
 * process may exit in between: cpuTicks then leaves it out and pssKiB counts it as 0. Ticks are
 * running totals, so a load figure needs the difference of two readings, divided by
 * ticksPerSecond.
 */
#include "process_usage.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "child_process.h"

namespace bench {

namespace {

// Reads to the end of the stream, as /proc reports its files with size 0. A file that can't be
// opened gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The fields of /proc/PID/stat after the command name (which may hold spaces and parentheses):
// [0] is the state, [1] the parent, [11] utime, [12] stime.
std::vector<std::string> statFields(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The last ')' ends the name even if the name holds one: "42 (a) b) S 1" gives the fields S and
  // 1.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream in(stat.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

std::vector<pid_t> allProcesses() {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
      pids.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
    }
  }
  return pids;
}

}  // namespace

std::set<pid_t> processGroupOf(pid_t root, const std::string& marker) {
  std::multimap<pid_t, pid_t> children;
  for (pid_t pid : allProcesses()) {
    const std::vector<std::string> fields = statFields(pid);
    if (fields.size() > 1) children.emplace(static_cast<pid_t>(std::atoi(fields[1].c_str())), pid);
  }
  std::vector<pid_t> pending{root};
  if (!marker.empty()) {
    for (pid_t pid : e2e::processesMentioning(marker)) pending.push_back(pid);
  }
  std::set<pid_t> group;
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    // A pid can be queued twice, as a child and through the marker; the second time it is dropped,
    // so its subtree is walked once.
    if (!group.insert(pid).second) continue;
    const auto [from, to] = children.equal_range(pid);
    for (auto it = from; it != to; ++it) pending.push_back(it->second);
  }
  return group;
}

std::map<pid_t, unsigned long long> cpuTicks(const std::set<pid_t>& pids) {
  std::map<pid_t, unsigned long long> ticks;
  for (pid_t pid : pids) {
    const std::vector<std::string> fields = statFields(pid);
    if (fields.size() > 12) {
      ticks[pid] = std::strtoull(fields[11].c_str(), nullptr, 10) +
                   std::strtoull(fields[12].c_str(), nullptr, 10);
    }
  }
  return ticks;
}

double ticksPerSecond() { return static_cast<double>(::sysconf(_SC_CLK_TCK)); }

unsigned long long pssKiB(pid_t pid) {
  std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(in, line);) {
    // The colon keeps out the longer keys that also begin with Pss, such as Pss_Anon.
    if (line.rfind("Pss:", 0) == 0) return std::strtoull(line.c_str() + 4, nullptr, 10);
  }
  return 0;
}

unsigned long long pssKiB(const std::set<pid_t>& pids) {
  unsigned long long total = 0;
  for (pid_t pid : pids) total += pssKiB(pid);
  return total;
}

std::string processLabel(pid_t pid) {
  std::string label = readFile("/proc/" + std::to_string(pid) + "/comm");
  while (!label.empty() && label.back() == '\n') label.pop_back();
  // Chromium's helpers rewrite their command line into one string: look for the switch anywhere.
  const std::string command = readFile("/proc/" + std::to_string(pid) + "/cmdline");
  const std::size_t type = command.find("--type=");
  if (type != std::string::npos) {
    // The set of ends has an explicit length of 2 so that it includes the NUL that separates
    // arguments. If neither end follows, the count is huge and substr runs to the end of the
    // string.
    label += " " + command.substr(type + 7,
                                  command.find_first_of(std::string(" \0", 2), type) - type - 7);
  }
  return label;
}

}  // namespace bench
