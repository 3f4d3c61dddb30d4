#pragma once

// What a group of processes costs the machine: CPU time from /proc/PID/stat and proportional
// set size from /proc/PID/smaps_rollup, summed over a process and everything it started.

#include <sys/types.h>

#include <map>
#include <set>
#include <string>

namespace bench {

// `root` and its descendants, plus processes whose command line mentions `marker` (when not
// empty): helpers that detached from the tree still name the profile or runtime folder.
std::set<pid_t> processGroupOf(pid_t root, const std::string& marker);

// utime + stime in clock ticks of each process that is still there.
std::map<pid_t, unsigned long long> cpuTicks(const std::set<pid_t>& pids);
double ticksPerSecond();

// PSS in KiB: of one process, and summed.
unsigned long long pssKiB(pid_t pid);
unsigned long long pssKiB(const std::set<pid_t>& pids);

// The program's name, and for a Chromium helper its --type (renderer, gpu-process, ...).
std::string processLabel(pid_t pid);

}  // namespace bench
