// What following the page's accessibility tree costs (protocol/accessibility_protocol.h), with
// the web view host and a UI-side copy of the tree in this process, against the demo portal:
//  - CPU of this process and of the browser's processes over 10 s on /tavrin/animate.php (a
//    counter that changes on every frame), without and with the tree followed, and the updates
//    sent meanwhile;
//  - the same on /tavrin/ticker.php (a table of 200 rows whose status line changes four times a
//    second): the whole tree is taken again on each change, at most half the time;
//  - on /tavrin/windows.php, whose partner card is a frame of another site (a target of its
//    own): the time from turning the tree on to the frame's heading under the frame's node in
//    the UI, and CPU while the page stands still with both documents watched;
//  - on /tavrin/noticeboard.php, eight srcdoc frames (run in the page's own process, each
//    watched on the page's session), the last one's status changing four times a second: the
//    time to all their headings in the UI, and CPU with the tree not followed and followed;
//  - on /tavrin/payslips.php (a table of 200 rows): its nodes, the time from turning the tree on
//    to the whole tree in the UI, the heap this process holds for the host's and the UI's
//    copies per thousand nodes (mallinfo2, after things settle), and the browser's memory
//    (PSS) with its accessibility on.

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/thread_task_runner.h"
#include "bench/channel_calls.h"
#include "host/webview/webview_host.h"
#include "messaging/codec.h"
#include "messaging/event_channel.h"
#include "messaging/method_channel.h"
#include "protocol/accessibility_protocol.h"
#include "protocol/webview_protocol.h"
#include "tests/support/demo_portal.h"
#include "texture/texture_registry.h"
#include "webview/src/accessibility_model.h"

namespace {

using Clock = std::chrono::steady_clock;
using messaging::MethodResult;
using messaging::Value;
constexpr auto kTimeout = std::chrono::seconds(30);

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench_accessibility: %s\n", why.c_str());
  std::exit(1);
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long long cpuTicks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long long utime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) return utime + std::stoll(field);
  }
  return 0;
}

std::vector<int> browserProcesses(const std::string& profileDir) {
  std::vector<int> pids;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    std::ifstream cmdline("/proc/" + std::string(entry->d_name) + "/cmdline");
    std::stringstream contents;
    contents << cmdline.rdbuf();
    if (contents.str().find(profileDir) != std::string::npos) pids.push_back(pid);
  }
  if (proc) closedir(proc);
  return pids;
}

long pssKb(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  }
  return 0;
}

std::size_t heapInUse() {
  malloc_trim(0);
  return mallinfo2().uordblks;
}

// The UI side: the channel protocol, and the tree as the surface's bridge keeps it.
class Ui {
 public:
  Ui(texture::TextureRegistry& registry, const testing_support::DemoPortal& portal,
     std::string profile)
      : uiRunner_(std::make_shared<base::ThreadTaskRunner>()),
        hostRunner_(std::make_shared<base::ThreadTaskRunner>()),
        messenger_(uiRunner_, hostRunner_),
        profile_(std::move(profile)) {
    host::HostOptions options;
    options.browser.profileDir = profile_;
    options.browser.trustedSpki = {portal.spki()};
    options.trustedOrigins = {portal.origin()};
    host_ = std::make_unique<host::WebviewHost>(messenger_.host(), hostRunner_, registry,
                                                std::move(options));
  }
  ~Ui() {
    listener_.reset();
    host_.reset();
  }

  void open() {
    MethodResult reply = call(protocol::kBaseChannelName, protocol::method::kInitialize, {});
    if (reply.kind != MethodResult::Kind::Success) fail("initialize failed");
    id_ = reply.value.asMap().find("textureId")->asInt();
    listener_ = std::make_unique<messaging::EventListener>(messenger_.ui(),
                                                           protocol::eventChannelName(id_));
    listener_->listen([this](MethodResult event) {
      const auto& map = event.value.asMap();
      const std::string& type = map.find("type")->asString();
      std::lock_guard lock(mutex_);
      if (type == protocol::event::kLoadingStateChanged && *map.find("value") == Value(2)) {
        ++loads_;
      } else if (type == protocol::event::kAccessibilityChanged) {
        ++updates_;
        updateBytes_ += messaging::encodeValue(*map.find("value")).size();
        model_.apply(*map.find("value"));
      }
      changed_.notify_all();
    });
    command(protocol::method::kSetSize, messaging::List{800.0, 600.0, 1.0});
  }
  void load(const std::string& url) {
    int before = 0;
    {
      std::lock_guard lock(mutex_);
      before = loads_;
    }
    command(protocol::method::kLoadUrl, url);
    waitFor([&] { return loads_ > before; }, "no load of " + url);
  }
  void setActive(bool active) {
    command(protocol::method::kSetAccessibilityActive, active);
    if (!active) {
      std::lock_guard lock(mutex_);
      model_.clear();
    }
  }
  void key(const char* key, const char* code, int keyCode) {
    for (const char* type : {protocol::key_type::kKeyDown, protocol::key_type::kKeyUp}) {
      command(protocol::method::kKeyEvent, messaging::Map{{"type", type},
                                                          {"key", key},
                                                          {"code", code},
                                                          {"text", ""},
                                                          {"modifiers", 0},
                                                          {"autoRepeat", false},
                                                          {"keyCode", keyCode}});
    }
  }
  void waitFor(const std::function<bool()>& done, const std::string& what) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kTimeout, done)) fail(what);
  }
  template <class F>
  auto locked(F f) {
    std::lock_guard lock(mutex_);
    return f();
  }
  const webview::PageAccessibilityModel& model() const { return model_; }
  int updates() const { return updates_; }
  std::size_t updateBytes() const { return updateBytes_; }
  const std::string& profile() const { return profile_; }

 private:
  MethodResult call(const std::string& channel, const std::string& method, Value arguments) {
    return bench::callAndWait(messenger_.ui(), channel, method, std::move(arguments), kTimeout,
                              fail);
  }
  void command(const char* method, Value arguments) {
    bench::commandAndWait(messenger_.ui(), id_, method, std::move(arguments), kTimeout, fail);
  }

  std::shared_ptr<base::ThreadTaskRunner> uiRunner_;
  std::shared_ptr<base::ThreadTaskRunner> hostRunner_;
  messaging::InProcessMessenger messenger_;
  std::string profile_;
  std::unique_ptr<host::WebviewHost> host_;
  std::unique_ptr<messaging::EventListener> listener_;
  std::int64_t id_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  int loads_ = 0;
  int updates_ = 0;
  std::size_t updateBytes_ = 0;
  webview::PageAccessibilityModel model_;
};

// Whether a node with this name (and role, when given) is reached from the root of the UI's
// copy. A frame's heading is named as its owner often is: the role tells them apart.
bool reachesNamed(const webview::PageAccessibilityModel& model, const std::string& name,
                  const std::string& role = {}) {
  std::vector<std::int64_t> stack{model.root()};
  while (!stack.empty()) {
    const webview::PageNode* node = model.find(stack.back());
    stack.pop_back();
    if (node == nullptr) continue;
    if (node->name == name && (role.empty() || node->role == role)) return true;
    stack.insert(stack.end(), node->children.begin(), node->children.end());
  }
  return false;
}

// CPU of this process and of the browser over `seconds`, in % of one core.
std::pair<double, double> cpuOver(const std::string& profile, int seconds) {
  const std::vector<int> browser = browserProcesses(profile);
  auto browserTicks = [&] {
    long long sum = 0;
    for (int pid : browser) sum += cpuTicks(pid);
    return sum;
  };
  const long long appBefore = cpuTicks(getpid());
  const long long browserBefore = browserTicks();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double elapsed = secondsSince(start);
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {100.0 * (cpuTicks(getpid()) - appBefore) / ticks / elapsed,
          100.0 * (browserTicks() - browserBefore) / ticks / elapsed};
}

// The least of three samples a second apart: the engine's collections make single ones noisy.
long browserPss(const std::string& profile) {
  long least = 0;
  for (int sample = 0; sample < 3; ++sample) {
    if (sample > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    long sum = 0;
    for (int pid : browserProcesses(profile)) sum += pssKb(pid);
    if (sample == 0 || sum < least) least = sum;
  }
  return least;
}

}  // namespace

int main() {
  testing_support::DemoPortal portal;
  std::string error;
  if (!portal.start(&error)) fail("demo portal: " + error);
  texture::TextureRegistry registry;
  char pattern[] = "/tmp/bench-accessibility-XXXXXX";
  const std::string profile = mkdtemp(pattern);
  {
    Ui ui(registry, portal, profile);
    ui.open();

    // A page that changes all the time.
    ui.load(portal.url("/tavrin/animate.php"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double appOff = 0, browserOff = 0, appOn = 0, browserOn = 0;
    std::tie(appOff, browserOff) = cpuOver(profile, 10);
    std::printf("animate.php, tree not followed:  app %5.1f %%  browser %5.1f %% of a core\n",
                appOff, browserOff);
    ui.setActive(true);
    ui.waitFor([&] { return ui.model().size() > 0; }, "no tree of animate.php");
    const int updatesBefore = ui.updates();
    const std::size_t bytesBefore = ui.updateBytes();
    std::tie(appOn, browserOn) = cpuOver(profile, 10);
    const int updates = ui.locked([&] { return ui.updates() - updatesBefore; });
    const std::size_t bytes = ui.locked([&] { return ui.updateBytes() - bytesBefore; });
    std::printf(
        "animate.php, tree followed:      app %5.1f %%  browser %5.1f %% of a core; "
        "%.1f updates/s of %.0f bytes on average, %zu nodes\n",
        appOn, browserOn, updates / 10.0, updates ? double(bytes) / updates : 0.0,
        ui.locked([&] { return ui.model().size(); }));
    ui.setActive(false);

    // A large page whose status line changes four times a second.
    ui.load(portal.url("/tavrin/ticker.php"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::tie(appOff, browserOff) = cpuOver(profile, 10);
    std::printf("ticker.php, tree not followed:   app %5.1f %%  browser %5.1f %% of a core\n",
                appOff, browserOff);
    ui.setActive(true);
    ui.waitFor([&] { return ui.model().size() > 500; }, "no tree of ticker.php");
    const int tickerUpdatesBefore = ui.updates();
    std::tie(appOn, browserOn) = cpuOver(profile, 10);
    std::printf(
        "ticker.php, tree followed:       app %5.1f %%  browser %5.1f %% of a core; "
        "%.1f updates/s, %zu nodes\n",
        appOn, browserOn, ui.locked([&] { return ui.updates() - tickerUpdatesBefore; }) / 10.0,
        ui.locked([&] { return ui.model().size(); }));
    ui.setActive(false);

    // A frame of another site.
    ui.load(portal.url("/tavrin/windows.php"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> toFrame;
    for (int i = 0; i < 5; ++i) {
      const auto on = Clock::now();
      ui.setActive(true);
      ui.waitFor([&] { return reachesNamed(ui.model(), "Partner news", "heading"); },
                 "the partner frame's heading never reached the UI");
      toFrame.push_back(secondsSince(on) * 1000);
      if (i < 4) ui.setActive(false);
    }
    std::sort(toFrame.begin(), toFrame.end());
    const auto [appStill, browserStill] = cpuOver(profile, 5);
    std::printf(
        "windows.php and its frame of another site: the frame's heading in the UI %.0f ms "
        "(median of 5; %.0f to %.0f) after turning the tree on; standing still with both "
        "watched: app %.1f %%  browser %.1f %% of a core, %zu nodes\n",
        toFrame[2], toFrame.front(), toFrame.back(), appStill, browserStill,
        ui.locked([&] { return ui.model().size(); }));
    ui.setActive(false);

    // Frames of the page's own process, one of them changing.
    ui.load(portal.url("/tavrin/noticeboard.php"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::tie(appOff, browserOff) = cpuOver(profile, 5);
    std::vector<double> toFrames;
    for (int i = 0; i < 5; ++i) {
      const auto on = Clock::now();
      ui.setActive(true);
      ui.waitFor(
          [&] {
            return reachesNamed(ui.model(), "Notice 1", "heading") &&
                   reachesNamed(ui.model(), "Notice 8", "heading");
          },
          "the noticeboard's frames never reached the UI");
      toFrames.push_back(secondsSince(on) * 1000);
      if (i < 4) ui.setActive(false);
    }
    std::sort(toFrames.begin(), toFrames.end());
    const int framesUpdatesBefore = ui.updates();
    std::tie(appOn, browserOn) = cpuOver(profile, 5);
    std::printf(
        "noticeboard.php, 8 frames of its own process (srcdoc), one changing 4 times a second: "
        "all in the UI %.0f ms (median of 5; %.0f to %.0f) after turning the tree on; "
        "not followed: app %.1f %%  browser %.1f %%, followed: app %.1f %%  browser %.1f %% of a "
        "core, %.1f updates/s, %zu nodes\n",
        toFrames[2], toFrames.front(), toFrames.back(), appOff, browserOff, appOn, browserOn,
        ui.locked([&] { return ui.updates() - framesUpdatesBefore; }) / 5.0,
        ui.locked([&] { return ui.model().size(); }));
    ui.setActive(false);

    // A large page.
    ui.load(portal.url("/tavrin/payslips.php"));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::size_t heapBefore = heapInUse();
    const long pssBefore = browserPss(profile);
    const auto start = Clock::now();
    ui.setActive(true);
    ui.waitFor([&] { return ui.model().size() > 1000; }, "no tree of payslips.php");
    const double toTree = secondsSince(start) * 1000;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::size_t nodes = ui.locked([&] { return ui.model().size(); });
    const std::size_t heapBoth = heapInUse();
    const long pssAfter = browserPss(profile);
    std::printf("payslips.php: %zu nodes, whole tree in the UI %.0f ms after turning it on\n",
                nodes, toTree);

    std::printf("browser PSS: %ld kB before, %ld kB with its accessibility on\n", pssBefore,
                pssAfter);

    // Each Tab moves the focus: from the key to the UI's copy saying so, the whole tree taken
    // again on the way.
    std::vector<double> latencies;
    for (int i = 0; i < 10; ++i) {
      const std::int64_t focus = ui.locked([&] { return ui.model().focus(); });
      const auto pressed = Clock::now();
      ui.key("Tab", "Tab", 9);
      ui.waitFor([&] { return ui.model().focus() != focus; }, "the focus did not move");
      latencies.push_back(secondsSince(pressed) * 1000);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("Tab to the new focus in the UI's copy (10 presses): median %.0f ms, max %.0f ms\n",
                latencies[5], latencies.back());
    // The copies' share of the heap: with the tree followed, against before it was and after
    // it no longer is (either alone is noisy: the engine's replies come and go).
    const std::size_t heapOn = heapInUse();
    ui.setActive(false);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::size_t heapAfter = heapInUse();
    std::printf(
        "heap of this process for both copies, per 1000 nodes: %.0f kB (against before), "
        "%.0f kB (against after)\n",
        (double(heapBoth) - double(heapBefore)) / 1024.0 / (nodes / 1000.0),
        (double(heapOn) - double(heapAfter)) / 1024.0 / (nodes / 1000.0));
  }
  std::error_code ignored;  // the browser may still be leaving files behind
  std::filesystem::remove_all(profile, ignored);
  return 0;
}
