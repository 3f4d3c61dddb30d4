// The app's frame sources side by side with the engine's own window, as a user sees them on an
// X display of the bench's own: click-to-photon latency, frames shown per second while the page
// animates (scale 1 and 2), CPU while the page is still, and memory. Each row starts its
// program afresh, signs in to the demo portal and lands on its frame bench page
// (tests/fixtures/demo_portal/bench_pages.py).
//
//   portal_bench_frame_sources [--quick] [--rows=app-window,screencast,display] [--shots=DIR]
//                              [--verbose]

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "frame_sources/bench_page.h"
#include "frame_sources/process_usage.h"
#include "frame_sources/report.h"
#include "frame_sources/screen_probe.h"
#include "screenshot.h"
#include "tests/support/demo_portal.h"
#include "x_display.h"

namespace {

using namespace std::chrono_literals;
using bench::Clock;
using bench::Colour;
using bench::Figures;
using bench::median;
using bench::percentile;
using bench::Point;
using bench::Row;
using bench::Viewport;

constexpr const char* kDemoOrigin = "https://localhost:18443";
constexpr int kDemoPort = 18443;
constexpr const char* kAppTitle = "Tavrin Digital HRMS Portal";
constexpr const char* kSignInTitle = "Sign in - Tavrin HRMS";
constexpr const char* kBenchPage = "/tavrin/bench.php";
constexpr int kAppInset = 6;  // the app's margin around the page, in logical pixels
// Room for a 1280x800 window at scale 2.
constexpr int kScreenWidth = 2640;
constexpr int kScreenHeight = 1720;

struct Settings {
  int clicks = 20;
  std::chrono::milliseconds fpsWindow = 3000ms;
  std::chrono::milliseconds stillBefore = 2000ms;
  // Long enough that a tick of CPU time (10 ms) is under 0.1 % of the window.
  std::chrono::milliseconds idleWindow = 15000ms;
  std::vector<Row> rows{Row::AppWindow, Row::Screencast, Row::Display};
  std::string shotDir;   // where to save a picture of each page, still and animating
  bool verbose = false;  // each process's share of the still page's CPU and memory
};

// The app is built for the demo portal on one port, which the end-to-end tests use too: on a
// shared machine, wait for them rather than fail.
bool portFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

bool waitForFreePort(int port, std::chrono::seconds patience) {
  const auto deadline = Clock::now() + patience;
  for (bool told = false; !portFree(port); told = true) {
    if (!told) std::printf("port %d is in use; waiting for it\n", port), std::fflush(stdout);
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2s);
  }
  return true;
}

class FrameSourceBench {
 public:
  explicit FrameSourceBench(Settings settings) : settings_(std::move(settings)) {}
  ~FrameSourceBench() {
    probe_.close();
    x_.close();
    display_.stop();
    if (portal_) portal_->stop();
    if (keepLogs_)
      std::printf("\nlogs kept in %s\n", workDir_.c_str());
    else if (!workDir_.empty())
      std::filesystem::remove_all(workDir_);
  }

  bool setUp(std::string* error) {
    if (std::string(PORTAL_ORIGIN) != kDemoOrigin) {
      *error = std::string("this build opens ") + PORTAL_ORIGIN + ", not the demo portal at " +
               kDemoOrigin + "; configure with scripts/configure.sh";
      return false;
    }
    char pattern[] = "/tmp/portal-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
      *error = "cannot make a folder under /tmp";
      return false;
    }
    workDir_ = pattern;
    testing_support::DemoPortalOptions options;
    options.requireSignIn = true;
    options.port = kDemoPort;
    options.landingPage = kBenchPage;
    if (!waitForFreePort(kDemoPort, 5min)) {
      *error = "port 18443 stayed in use";
      return false;
    }
    portal_ = std::make_unique<testing_support::DemoPortal>(options);
    if (!portal_->start(error)) {
      *error += " (is port 18443 in use?)";
      return false;
    }
    if (std::string(PORTAL_TRUSTED_SPKI).find(portal_->spki()) == std::string::npos) {
      *error =
          "this build does not trust the demo certificate; configure with "
          "scripts/configure.sh";
      return false;
    }
    std::filesystem::create_directories(workDir_ + "/screen");
    if (!display_.start(workDir_ + "/screen", kScreenWidth, kScreenHeight, error)) return false;
    if (!x_.open(display_, error)) return false;
    return probe_.open(display_.name(), error);
  }

  Figures measure(Row row) {
    Figures figures;
    for (int scale : {1, 2}) {
      std::string error;
      auto run = launch(row, scale, &error);
      if (!run) {
        figures.note = error;
        keepLogs_ = true;
        return figures;
      }
      if (row == Row::Display && !usesDisplaySource(run->logFile)) {
        figures.note = "display source: not available in this build";
        return figures;
      }
      saveShot(*run, std::string(rowSlug(row)) + "-scale" + std::to_string(scale) + "-still");
      if (scale == 1) {
        measureStill(*run, &figures);
        measureClicks(*run, &figures);
      }
      countFrames(*run, scale, &figures);
      saveShot(*run, std::string(rowSlug(row)) + "-scale" + std::to_string(scale) + "-animating");
      std::fflush(stdout);
    }
    return figures;
  }

 private:
  struct Run {
    e2e::ChildProcess process;
    std::string dir;
    std::string logFile;
    int scale = 1;
    bool isApp = false;  // the portal app, not the engine's own window
    Viewport viewport;
  };

  // Starts the row's program at `scale`, signs in and waits for the bench page.
  std::unique_ptr<Run> launch(Row row, int scale, std::string* error) {
    auto run = std::make_unique<Run>();
    run->scale = scale;
    run->isApp = row != Row::AppWindow;
    run->dir = workDir_ + "/run-" + std::to_string(++runs_);
    const std::string home = run->dir + "/home", runtime = run->dir + "/run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    run->logFile = run->dir + "/" + (row == Row::AppWindow ? "chromium" : "portal") + ".log";

    e2e::ChildOptions options;
    options.environment = display_.clientEnvironment();
    options.environment["HOME"] = home;
    options.environment["XDG_RUNTIME_DIR"] = runtime;
    options.environment["XDG_CONFIG_HOME"] = home + "/.config";
    options.environment["XDG_DATA_HOME"] = run->dir + "/data";
    options.logFile = run->logFile;
    if (row == Row::AppWindow) {
      // The quiet browser our host runs, headful, as a window of its own.
      options.args = {"chromium",
                      "--no-first-run",
                      "--no-default-browser-check",
                      "--disable-background-networking",
                      "--disable-component-update",
                      "--disable-sync",
                      "--disable-default-apps",
                      "--disable-extensions",
                      "--disable-gpu",
                      // As the host's browser: no omnibox pop-up preloaded in a renderer.
                      "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup",
                      "--password-store=basic",
                      "--user-data-dir=" + run->dir + "/profile",
                      "--ignore-certificate-errors-spki-list=" + portal_->spki(),
                      "--window-position=0,0",
                      "--window-size=1280,800",
                      "--force-device-scale-factor=" + std::to_string(scale),
                      "--app=" + portal_->url("/tavrin/login.php")};
      // No bars or bubbles over the page: --test-type keeps the warning about flags away, the
      // profile's preferences the offer to save the password typed to sign in.
      options.args.insert(options.args.begin() + 1, "--test-type");
      if (::geteuid() == 0) options.args.insert(options.args.begin() + 1, "--no-sandbox");
      std::filesystem::create_directories(run->dir + "/profile/Default");
      std::ofstream(run->dir + "/profile/Default/Preferences")
          << R"({"credentials_enable_service":false,"profile":{"password_manager_enabled":false}})";
    } else {
      options.args = {PORTAL_BINARY};
      options.environment["QT_QPA_PLATFORM"] = "xcb";
      options.environment["QT_SCALE_FACTOR"] =
          scale == 1 ? std::nullopt : std::optional<std::string>(std::to_string(scale));
      options.environment["PORTAL_FRAME_SOURCE"] = row == Row::Display ? "display" : "screencast";
    }
    if (!run->process.start(options, error)) return nullptr;

    const char* title = row == Row::AppWindow ? kSignInTitle : kAppTitle;
    std::optional<e2e::WindowGeometry> window;
    if (!poll([&] { return (window = x_.findWindow(title)).has_value(); }, 30s)) {
      *error = std::string("no window titled \"") + title + "\" (see " + run->logFile + ")";
      return nullptr;
    }
    x_.focus(window->id);
    const auto showsSignIn = [&] {
      return bench::showsPortalHeader(
          x_.grab(window->x, window->y, window->width, window->height / 4));
    };
    if (!poll(showsSignIn, 60s)) {
      *error = "the sign-in page never showed (see " + run->logFile + ")";
      return nullptr;
    }
    // The user name field has the focus when the page opens.
    std::this_thread::sleep_for(300ms);
    xdotool({"type", "--delay", "20", "demo"});
    xdotool({"key", "Tab"});
    xdotool({"type", "--delay", "20", "demo123"});
    xdotool({"key", "Return"});
    const int inset = row == Row::AppWindow ? 0 : kAppInset * scale;
    const auto showsBenchPage = [&] {
      const auto page = bench::findBenchPage(
          x_.grab(window->x, window->y, window->width, window->height), inset, scale);
      if (page) run->viewport = *page;
      return page.has_value();
    };
    if (!poll(showsBenchPage, 30s)) {
      *error = "the bench page never showed after signing in (see " + run->logFile + ")";
      return nullptr;
    }
    if (row != Row::AppWindow && scale == 1) reportSource(run->logFile);
    return run;
  }

  // The app says on its stderr which frame source it uses and why.
  static std::vector<std::string> sourceLines(const std::string& logFile) {
    std::vector<std::string> lines;
    std::ifstream log(logFile);
    for (std::string line; std::getline(log, line);) {
      if (line.find("frames from") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  static void reportSource(const std::string& logFile) {
    const std::vector<std::string> lines = sourceLines(logFile);
    if (lines.empty()) std::printf("  (the app did not say where its frames come from)\n");
    for (const std::string& line : lines) std::printf("  app: %s\n", line.c_str());
  }
  static bool usesDisplaySource(const std::string& logFile) {
    for (std::string line : sourceLines(logFile)) {
      std::string what = line.substr(line.find("frames from") + std::strlen("frames from"));
      std::transform(what.begin(), what.end(), what.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      const std::size_t display = what.find("display"), screencast = what.find("screencast");
      if (display != std::string::npos &&
          (screencast == std::string::npos || display < screencast)) {
        return true;
      }
    }
    return false;
  }

  void saveShot(const Run& run, const std::string& name) {
    if (settings_.shotDir.empty()) return;
    const Viewport& page = run.viewport;
    const std::string path = settings_.shotDir + "/" + name + ".png";
    if (!e2e::savePng(x_.grab(page.left, page.top, page.width(), page.height()), path)) {
      std::printf("  cannot save %s\n", path.c_str());
    }
  }

  // CPU over the idle window and memory at its end, the page still all along.
  void measureStill(Run& run, Figures* figures) {
    std::this_thread::sleep_for(settings_.stillBefore);
    const std::set<pid_t> before = bench::processGroupOf(run.process.pid(), run.dir);
    const auto ticksBefore = bench::cpuTicks(before);
    const auto started = Clock::now();
    std::this_thread::sleep_for(settings_.idleWindow);
    std::set<pid_t> after = bench::processGroupOf(run.process.pid(), run.dir);
    const auto ticksAfter = bench::cpuTicks(after);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    unsigned long long ticks = 0;
    for (const auto& [pid, now] : ticksAfter) {
      const auto then = ticksBefore.find(pid);
      ticks += now - (then == ticksBefore.end() ? 0 : std::min(then->second, now));
    }
    figures->cpuPercent = 100.0 * static_cast<double>(ticks) / bench::ticksPerSecond() / seconds;
    figures->memoryMiB = static_cast<double>(bench::pssKiB(after)) / 1024.0;
    std::set<pid_t> engine = after;
    if (run.isApp) engine.erase(run.process.pid());
    figures->engineMemoryMiB = static_cast<double>(bench::pssKiB(engine)) / 1024.0;
    std::printf("  still: %zu processes, %.2f %% CPU, %.1f MiB\n", after.size(),
                *figures->cpuPercent, *figures->memoryMiB);
    if (!settings_.verbose) return;
    for (const auto& [pid, now] : ticksAfter) {
      const auto then = ticksBefore.find(pid);
      const double share =
          static_cast<double>(now - (then == ticksBefore.end() ? 0 : then->second));
      std::printf("    %7d %-28s %6.2f %% %8.1f MiB\n", static_cast<int>(pid),
                  bench::processLabel(pid).c_str(),
                  100.0 * share / bench::ticksPerSecond() / seconds,
                  static_cast<double>(bench::pssKiB(pid)) / 1024.0);
    }
  }

  // Presses on the board and times until the watched spot changes colour.
  void measureClicks(Run& run, Figures* figures) {
    const Viewport& page = run.viewport;
    const Point at{page.left + page.width() * 3 / 10, page.top + page.height() / 2};
    const Point watch{page.left + page.width() * 7 / 10, page.top + page.height() / 2};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pauseMs(150, 350);  // out of step with the frame clock
    for (int i = 0; i <= settings_.clicks; ++i) {
      const std::optional<double> latency = probe_.clickToChange(at, watch, 3s);
      if (i > 0) {  // the first press also wakes what sleeps: not counted
        if (latency)
          figures->clicks.push_back(*latency);
        else
          ++figures->missedClicks;
      }
      // A change that came too late must not pass for the next press's.
      std::this_thread::sleep_for(latency ? std::chrono::milliseconds(pauseMs(random)) : 2s);
    }
    if (!figures->clicks.empty()) {
      std::printf("  click-to-photon: median %.1f ms, p90 %.1f, min %.1f, max %.1f (%zu clicks",
                  median(figures->clicks), percentile(figures->clicks, 0.9),
                  *std::min_element(figures->clicks.begin(), figures->clicks.end()),
                  *std::max_element(figures->clicks.begin(), figures->clicks.end()),
                  figures->clicks.size());
      std::printf(figures->missedClicks ? ", %d not seen within 3 s)\n" : ")\n",
                  figures->missedClicks);
    } else {
      std::printf("  click-to-photon: no click changed the screen\n");
    }
  }

  // Starts the animation and counts the distinct counter values shown.
  void countFrames(Run& run, int scale, Figures* figures) {
    const Viewport& page = run.viewport;
    const Point centre = page.centre();
    if (!probe_.clickToChange(page.start, centre, 5s)) {
      std::printf("  fps@%d: the animation never showed\n", scale);
      return;
    }
    std::this_thread::sleep_for(300ms);
    const std::vector<Point> cells = bench::counterCells(page, scale);
    // The counter runs modulo 512; a step back means an older frame was shown after a newer one.
    int shown = 0, last = -1, advanced = 0, backwards = 0;
    const auto started = Clock::now();
    probe_.watch(cells, settings_.fpsWindow, [&](const std::vector<Colour>& colours) {
      const int value = bench::counterValue(colours);
      if (value == last) return;
      if (last >= 0) {
        ++shown;
        constexpr int kModulo = bench::kCounterModulo;
        const int step = (value - last + kModulo + kModulo / 2 - 1) % kModulo - kModulo / 2 + 1;
        if (step > 0)
          advanced += step;
        else
          ++backwards;
      }
      last = value;
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    figures->fps[scale - 1] = shown / seconds;
    figures->pageFps[scale - 1] = advanced / seconds;
    std::printf("  fps@%d: %.1f frames shown per second (the page drew %.1f)", scale,
                *figures->fps[scale - 1], *figures->pageFps[scale - 1]);
    std::printf(backwards ? ", %d shown after a newer one\n" : "\n", backwards);
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    e2e::runCommand(args, display_.clientEnvironment());
  }

  static bool poll(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(150ms);
    }
    return true;
  }

  Settings settings_;
  std::string workDir_;
  std::unique_ptr<testing_support::DemoPortal> portal_;
  e2e::VirtualDisplay display_;
  e2e::XConnection x_;
  bench::ScreenProbe probe_;
  int runs_ = 0;
  bool keepLogs_ = false;  // a program did not start as it should: its log says why
};

bool parseRows(const std::string& list, std::vector<Row>* rows) {
  rows->clear();
  std::istringstream in(list);
  for (std::string name; std::getline(in, name, ',');) {
    bool known = false;
    for (Row row : {Row::AppWindow, Row::Screencast, Row::Display}) {
      if (name == rowSlug(row)) rows->push_back(row), known = true;
    }
    if (!known) return false;
  }
  return !rows->empty();
}

// Windows come and go while Chromium starts: one can vanish between listing the windows and
// asking about it. Xlib's default handler would end the bench for that.
int ignoreVanishedWindows(Display*, XErrorEvent* event) {
  if (event->error_code != BadWindow && event->error_code != BadDrawable &&
      event->error_code != BadMatch) {
    std::fprintf(stderr, "X error %d (request %d)\n", event->error_code, event->request_code);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      settings.clicks = 6;
      settings.fpsWindow = 1500ms;
      settings.stillBefore = 1000ms;
      settings.idleWindow = 2000ms;
    } else if (arg.rfind("--rows=", 0) == 0 && parseRows(arg.substr(7), &settings.rows)) {
    } else if (arg == "--verbose") {
      settings.verbose = true;
    } else if (arg.rfind("--shots=", 0) == 0 && arg.size() > 8) {
      settings.shotDir = arg.substr(8);
      std::filesystem::create_directories(settings.shotDir);
    } else {
      std::fprintf(
          stderr,
          "usage: %s [--quick] [--rows=app-window,screencast,display] [--shots=DIR] [--verbose]\n"
          "Measures the app's frame sources against the engine's own window.\n",
          argv[0]);
      return 2;
    }
  }

  XSetErrorHandler(ignoreVanishedWindows);
  FrameSourceBench bench(settings);
  std::string error;
  if (!bench.setUp(&error)) {
    std::fprintf(stderr, "cannot run: %s\n", error.c_str());
    return 1;
  }
  bench::Results results;
  for (Row row : settings.rows) {
    std::printf("%s\n", rowName(row));
    std::fflush(stdout);
    results.emplace_back(row, bench.measure(row));
    if (!results.back().second.note.empty()) {
      std::printf("  %s\n", results.back().second.note.c_str());
    }
  }
  printTable(results);
  printTargets(results);
  return 0;
}
