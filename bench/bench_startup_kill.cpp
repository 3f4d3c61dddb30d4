// The app killed at random moments of its start-up, on an X display of the bench's own: how
// long anything of that run (the browser's processes, the private display's Xvfb, the
// guardians) lived on after the kill. The app is killed alone, as the desktop or a user would.
//
//   portal_bench_startup_kill [--runs=40] [--within=2000] [--signal=kill|term]
//                             [--source=display|screencast] [--seed=N]
//
// Each run kills the app at a moment drawn evenly from the first --within milliseconds after
// its start and waits up to 10 s for its processes to be gone. The target: nothing left after
// 2 s in any run.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "startup_kill.h"
#include "x_display.h"

namespace {

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
  }
  return fallback;
}

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const std::size_t at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = std::stoi(option(argc, argv, "runs", "40"));
  const double within = std::stod(option(argc, argv, "within", "2000"));
  const int signal = option(argc, argv, "signal", "kill") == "term" ? SIGTERM : SIGKILL;
  const std::string source = option(argc, argv, "source", "display");
  const unsigned seed =
      static_cast<unsigned>(std::stoul(option(argc, argv, "seed", std::to_string(::getpid()))));
  if (runs < 1 || within < 0) {
    std::fprintf(stderr, "--runs must be at least 1 and --within not negative\n");
    return 2;
  }

  char pattern[] = "/tmp/portal-bench-kill-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string workDir = pattern;
  e2e::VirtualDisplay display;
  std::string error;
  if (!display.start(workDir, 1280, 800, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  std::printf("%d runs, %s at a random moment of the first %.0f ms, %s source, seed %u\n", runs,
              signal == SIGKILL ? "SIGKILL" : "SIGTERM", within, source.c_str(), seed);
  std::printf("%4s %9s %10s  %s\n", "run", "kill (ms)", "left (ms)", "running at the kill");
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> moment(0, within);
  std::vector<double> leftovers;
  int over = 0;
  for (int run = 1; run <= runs; ++run) {
    const double at = moment(random);
    e2e::StartupKill kill;
    kill.binary = PORTAL_BINARY;
    kill.signal = signal;
    kill.frameSource = source;
    kill.waitMs = 10000;
    kill.moment = [at](const std::vector<e2e::RunProcess>&, double elapsedMs) {
      return elapsedMs >= at;
    };
    const e2e::StartupKillResult result = e2e::killDuringStartup(display, workDir, kill);
    if (!result.error.empty()) {
      std::fprintf(stderr, "run %d: %s\n", run, result.error.c_str());
      return 1;
    }
    leftovers.push_back(result.leftoverMs);
    if (result.leftoverMs > 2000) ++over;
    std::printf("%4d %9.0f %10.0f  %s%s%s\n", run, result.killedAtMs, result.leftoverMs,
                e2e::describe(result.atKill).c_str(), result.left.empty() ? "" : "; left: ",
                result.left.empty() ? "" : e2e::describe(result.left).c_str());
    std::fflush(stdout);
  }
  display.stop();
  std::filesystem::remove_all(workDir);

  std::printf("leftovers lived (ms): median %.0f, p90 %.0f, max %.0f; over 2 s: %d of %d\n",
              percentile(leftovers, 0.5), percentile(leftovers, 0.9), percentile(leftovers, 1.0),
              over, runs);
  std::printf("target: none over 2 s: %s\n", over == 0 ? "met" : "NOT met");
  return 0;
}
