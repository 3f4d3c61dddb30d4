/*
 * Starts the app in a folder of its own, kills it when a caller's condition holds or its time runs
 * out, and measures how long the run's other processes survive. The unique folder path doubles as
 * the marker by which a scan of /proc recognises those processes. The same scan drives both
 * polling loops: before the kill it feeds the condition, after the kill it tells when nothing is
 * left. Survivors are killed before the folder is removed.
 */
#include "startup_kill.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "child_process.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Empty when the file cannot be read: a process may end while it is being looked at.
std::string readAll(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got;
  // Files under /proc report a size of 0, so this reads on until the end or an error; text read
  // before an error is kept.
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

std::vector<RunProcess> processesOfRun(const std::string& marker) {
  std::vector<RunProcess> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    // Names that are not numbers, such as "self", turn into 0 and are dropped. The calling process
    // is left out too, since killDuringStartup sends SIGKILL to what remains in this list.
    if (pid <= 0 || pid == ::getpid()) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    // "pid (name) state ...": the name may hold anything, so look after its last ')'.
    const std::string stat = readAll(base + "/stat");
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    // The state letter sits two characters after the last ')': in "42 (portal) S 1" that bracket
    // is at 10 and the S at 12.
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) {
      continue;
    }
    if (stat[close + 2] == 'Z' || stat[close + 2] == 'X') continue;
    // Both files separate their entries with NUL bytes, which the search passes over because the
    // strings carry their length.
    if (readAll(base + "/environ").find(marker) == std::string::npos &&
        readAll(base + "/cmdline").find(marker) == std::string::npos) {
      continue;
    }
    out.push_back({pid, stat.substr(open + 1, close - open - 1)});
  }
  ::closedir(proc);
  return out;
}

std::string describe(const std::vector<RunProcess>& processes) {
  std::map<std::string, int> counts;
  // The map sorts by byte value, so capitals come first: "Xvfb, chromium x4".
  for (const RunProcess& process : processes) ++counts[process.name];
  std::string text;
  for (const auto& [name, count] : counts) {
    if (!text.empty()) text += ", ";
    text += name;
    if (count > 1) text += " x" + std::to_string(count);
  }
  return text.empty() ? "nothing" : text;
}

StartupKillResult killDuringStartup(const VirtualDisplay& display, const std::string& workDir,
                                    const StartupKill& kill) {
  StartupKillResult result;
  std::string pattern = workDir + "/run-XXXXXX";
  // mkdtemp replaces the X's in place, so the string holds the real path afterwards.
  if (!::mkdtemp(pattern.data())) {
    result.error = "cannot create a folder under " + workDir;
    return result;
  }
  const std::string runDir = pattern;
  for (const char* sub : {"home", "data", "run"})
    std::filesystem::create_directories(runDir + "/" + sub);
  ::chmod((runDir + "/run").c_str(), 0700);

  ChildOptions options;
  options.args = {kill.binary};
  options.environment = display.clientEnvironment();
  options.environment["HOME"] = runDir + "/home";
  options.environment["XDG_DATA_HOME"] = runDir + "/data";
  options.environment["XDG_CONFIG_HOME"] = runDir + "/home/.config";
  options.environment["XDG_RUNTIME_DIR"] = runDir + "/run";
  options.environment["QT_QPA_PLATFORM"] = "xcb";
  options.environment["QT_SCALE_FACTOR"] = std::nullopt;
  if (!kill.frameSource.empty()) options.environment["PORTAL_FRAME_SOURCE"] = kill.frameSource;
  options.logFile = runDir + "/portal.log";

  ChildProcess app;
  const Clock::time_point started = Clock::now();
  if (!app.start(options, &result.error)) {
    std::filesystem::remove_all(runDir);
    return result;
  }
  // The condition is asked before the timeout is checked, so it is asked at least once and may
  // still hold in the last round. The kill follows in either case; only `reached` tells the two
  // apart.
  for (;;) {
    result.atKill = processesOfRun(runDir);
    const double elapsed = msSince(started);
    if (kill.moment(result.atKill, elapsed)) {
      result.reached = true;
      break;
    }
    if (elapsed > kill.momentTimeoutMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  ::kill(app.pid(), kill.signal);
  const Clock::time_point killed = Clock::now();
  result.killedAtMs = std::chrono::duration<double, std::milli>(killed - started).count();
  for (;;) {
    app.isRunning();  // reaps the app once it has exited
    result.left = processesOfRun(runDir);
    result.leftoverMs = msSince(killed);
    // The time is taken after the scan, so it includes the scan's own duration. With a waitMs of
    // 2000, the loop gives up in the first round that ends later than 2000 ms after the kill.
    if (result.left.empty() || result.leftoverMs > kill.waitMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const RunProcess& process : result.left) ::kill(process.pid, SIGKILL);
  app.stop(std::chrono::milliseconds(500));
  std::filesystem::remove_all(runDir);
  return result;
}

}  // namespace e2e
