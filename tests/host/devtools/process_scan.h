#pragma once

// Looks at live processes through /proc, for tests that prove nothing was left behind.

#include <sys/types.h>

#include <string>
#include <vector>

namespace host::testing {

// A process, told apart from a later one that reuses its pid by its start time.
struct ProcessIdentity {
  pid_t pid = 0;
  unsigned long long startTime = 0;
  bool operator==(const ProcessIdentity&) const = default;
};

// Live (not zombie) processes whose command line contains `needle`.
std::vector<ProcessIdentity> processesWithArgument(const std::string& needle);
// Live processes whose parent chain leads to `root` (root excluded).
std::vector<ProcessIdentity> descendantsOf(pid_t root);
// Whether that very process still runs (zombies count as gone).
bool stillRunning(const ProcessIdentity& process);
std::string commandLineOf(pid_t pid);

}  // namespace host::testing
