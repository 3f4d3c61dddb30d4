// Figures of the web view host against the demo portal, next to a bare screencast client
// (browser, one page session and the screencast frame source, nothing else):
//  - "initialize" (or launch) to the first frame of a loaded page, cold and with the browser up;
//  - input to frame: a press on /tavrin/color.php, whose handler flips the colour, to the first
//    frame in the registry that shows it (20 presses);
//  - CPU of this process and of the browser's processes over 10 s on a static page;
//  - peak memory (VmHWM) of this process, which is the app side only.
// The bare client runs in a child process (this program with --bare) so that its peak memory is
// its own. Prints one block of figures per client.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_task_runner.h"
#include "bench/channel_calls.h"
#include "host/devtools/browser_process.h"
#include "host/frames/frame_source.h"
#include "host/webview/webview_host.h"
#include "messaging/event_channel.h"
#include "messaging/method_channel.h"
#include "protocol/webview_protocol.h"
#include "tests/support/demo_portal.h"
#include "texture/texture_registry.h"

namespace {

using Clock = std::chrono::steady_clock;
using messaging::MethodResult;
using messaging::Value;
using Json = nlohmann::json;

// Both clients set a scale of 1.0, so page coordinates and frame pixels coincide and the middle of
// the page is pixel 400, 300.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kPresses = 20;
// Limits each single wait: a channel call, a DevTools reply, a page load or a frame.
constexpr auto kTimeout = std::chrono::seconds(30);

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Also handed to the channel helpers as their failure callback. In the child process the status 1
// reaches the parent, which returns it as its own.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench_host: %s\n", why.c_str());
  std::exit(1);
}

// Every frame the registry gets, as it arrives.
class FrameWatch {
 public:
  // The listener captures `this`, so the watch must be destroyed before the registry; main
  // declares the registry first for that reason.
  explicit FrameWatch(texture::TextureRegistry& registry) : registry_(registry) {
    token_ = registry_.addFrameListener([this](std::int64_t id) {
      auto frame = registry_.takeFrame(id);  // re-arms the notification
      if (!frame) return;
      {
        std::lock_guard lock(mutex_);
        // Only the newest frame per texture is kept, stamped with its arrival here, so that a
        // latency does not include the time the waiting thread needs to wake up.
        latest_[id] = {*frame, Clock::now()};
      }
      changed_.notify_all();
    });
  }
  ~FrameWatch() { registry_.removeFrameListener(token_); }

  // The first frame of the texture at or after `since` that `accept` takes.
  std::optional<std::pair<texture::Frame, Clock::time_point>> waitFor(
      std::int64_t id, Clock::time_point since,
      const std::function<bool(const texture::Frame&)>& accept) {
    std::unique_lock lock(mutex_);
    std::optional<std::pair<texture::Frame, Clock::time_point>> found;
    // The condition is tested once before sleeping, so a frame already stored can satisfy it, and
    // again after each notification. The result is empty if kTimeout passes first. `accept` runs
    // under the mutex and must not call back into this object.
    changed_.wait_until(lock, Clock::now() + kTimeout, [&] {
      auto it = latest_.find(id);
      if (it == latest_.end() || it->second.second < since || !accept(it->second.first)) {
        return false;
      }
      found = it->second;
      return true;
    });
    return found;
  }

 private:
  texture::TextureRegistry& registry_;
  int token_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::int64_t, std::pair<texture::Frame, Clock::time_point>> latest_;
};

// The stride is in bytes and a pixel takes four: at 400, 300 with a stride of 3200 the offset is
// 960000 + 1600. memcpy avoids an unaligned read, and the mask drops the alpha byte.
std::uint32_t pixelAt(const texture::Frame& frame, int x, int y) {
  std::uint32_t argb = 0;
  std::memcpy(&argb, frame.pixels->data() + y * frame.stride + x * 4, 4);
  return argb & 0xFFFFFF;
}
// The colour board is white or blue (#0050d0).
bool isBlue(const texture::Frame& frame) {
  // Red alone tells the colours apart: 0xFF for white, 0x00 for #0050d0. The limit halfway leaves
  // room for JPEG rounding. Height is not checked here, so callers test fullSize() first.
  return frame.pixels && frame.width == kWidth &&
         ((pixelAt(frame, kWidth / 2, kHeight / 2) >> 16) & 0xFF) < 0x80;
}
bool fullSize(const texture::Frame& frame) {
  return frame.pixels && frame.width == kWidth && frame.height == kHeight;
}

// What both clients offer the measurements.
class Client {
 public:
  // main owns either client through a pointer to this base, so the virtual destructor is what
  // makes the derived clean-up run.
  virtual ~Client() = default;
  virtual std::int64_t open() = 0;  // a page with its texture; includes starting the browser
  virtual void load(const std::string& url) = 0;  // returns once the page has loaded
  virtual void press(double x, double y) = 0;
  virtual void release(double x, double y) = 0;
  // Also the key by which measure() finds the browser's processes, since the path appears on their
  // command lines.
  virtual std::string profileDir() const = 0;
};

// The channel protocol, as the UI side drives the host.
class HostClient : public Client {
 public:
  HostClient(texture::TextureRegistry& registry, const testing_support::DemoPortal& portal,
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
  // Done by hand because mutex_ and loaded_ are declared after listeners_ and would otherwise be
  // destroyed first, while a listener could still use them. The host goes while the messenger and
  // runners still exist.
  ~HostClient() override {
    listeners_.clear();
    host_.reset();
  }

  // Each call makes a further web view and moves id_ to it, so later commands go to the newest
  // one. The first call includes the browser's start.
  std::int64_t open() override {
    MethodResult reply = call(protocol::kBaseChannelName, protocol::method::kInitialize, {});
    if (reply.kind != MethodResult::Kind::Success) fail("initialize failed: " + reply.errorCode);
    // The texture id doubles as the id of the web view: it names the event channel and goes with
    // each command.
    id_ = reply.value.asMap().find("textureId")->asInt();
    auto listener = std::make_unique<messaging::EventListener>(messenger_.ui(),
                                                               protocol::eventChannelName(id_));
    listener->listen([this](MethodResult event) {
      const auto& map = event.value.asMap();
      // Only state 2 is counted, as the end of a load; load() waits for that count to grow.
      if (map.find("type")->asString() == protocol::event::kLoadingStateChanged &&
          *map.find("value") == Value(2)) {
        std::lock_guard lock(mutex_);
        ++loads_;
        loaded_.notify_all();
      }
    });
    // Listeners of earlier web views stay registered, so loads_ counts finished loads of all of
    // them together.
    listeners_.push_back(std::move(listener));
    command(protocol::method::kSetSize, messaging::List{double(kWidth), double(kHeight), 1.0});
    return id_;
  }
  void load(const std::string& url) override {
    // Read before the command is sent, so a load that ends before the wait begins still counts.
    // The lock is released in between because the listener needs it to record the load.
    int before;
    {
      std::lock_guard lock(mutex_);
      before = loads_;
    }
    command(protocol::method::kLoadUrl, url);
    std::unique_lock lock(mutex_);
    if (!loaded_.wait_for(lock, kTimeout, [&] { return loads_ > before; }))
      fail("no load of " + url);
  }
  // The button message carries no position, so the cursor has to be moved first.
  void press(double x, double y) override {
    command(protocol::method::kSetCursorPos, messaging::List{x, y});
    command(protocol::method::kSetPointerButton, messaging::Map{{"button", 1}, {"isDown", true}});
  }
  // The coordinates are not needed, as the button goes up wherever press() left the cursor.
  void release(double, double) override {
    command(protocol::method::kSetPointerButton, messaging::Map{{"button", 1}, {"isDown", false}});
  }
  std::string profileDir() const override { return profile_; }

 private:
  MethodResult call(const std::string& channel, const std::string& method, Value arguments) {
    return bench::callAndWait(messenger_.ui(), channel, method, std::move(arguments), kTimeout,
                              fail);
  }
  // Sends to the web view of the last open(), so it must not be used before that has set id_.
  void command(const char* method, Value arguments) {
    bench::commandAndWait(messenger_.ui(), id_, method, std::move(arguments), kTimeout, fail);
  }

  std::shared_ptr<base::ThreadTaskRunner> uiRunner_;
  std::shared_ptr<base::ThreadTaskRunner> hostRunner_;
  messaging::InProcessMessenger messenger_;
  std::string profile_;
  std::unique_ptr<host::WebviewHost> host_;
  std::vector<std::unique_ptr<messaging::EventListener>> listeners_;
  std::int64_t id_ = 0;
  std::mutex mutex_;
  std::condition_variable loaded_;
  int loads_ = 0;
};

// The browser, one page session and the screencast source, nothing else.
class BareClient : public Client {
 public:
  BareClient(texture::TextureRegistry& registry, const testing_support::DemoPortal& portal,
             std::string profile)
      : registry_(registry),
        runner_(std::make_shared<base::ThreadTaskRunner>()),
        profile_(std::move(profile)) {
    options_.profileDir = profile_;
    options_.trustedSpki = {portal.spki()};
  }
  // The sources were created on the runner's thread and are stopped and destroyed there too.
  // Waiting for the task keeps the captured locals valid, and the browser goes last because
  // sources and session use its connection.
  ~BareClient() override {
    std::promise<void> done;
    runner_->post([&] {
      for (auto& source : sources_) source->stop();
      sources_.clear();
      session_.reset();
      done.set_value();
    });
    done.get_future().wait();
    browser_.reset();
  }

  std::int64_t open() override {
    // Only the first call starts the browser, which is the whole difference between the cold and
    // the warm figure.
    if (!browser_) {
      auto launched = host::BrowserProcess::launch(options_, runner_);
      if (!launched) fail("launch: " + launched.error().message);
      browser_ = std::move(*launched);
    }
    auto connection = browser_->connection();
    // The page starts blank, so that its session and screencast are in place before load()
    // navigates it.
    const Json target = send(*connection, "Target.createTarget", {{"url", "about:blank"}});
    const Json attached = send(*connection, "Target.attachToTarget",
                               {{"targetId", target["targetId"]}, {"flatten", true}});
    session_ = std::make_shared<host::DevToolsSession>(connection, attached["sessionId"]);
    // Registered before Page.enable switches the events on, so that no load event can arrive
    // without a handler.
    session_->on("Page.loadEventFired", [this](const Json&) {
      std::lock_guard lock(mutex_);
      ++loads_;
      loaded_.notify_all();
    });
    sessionSend("Page.enable", Json::object());
    id_ = registry_.registerTexture();
    std::promise<void> made;
    // Runs on the runner's thread, and open() waits for it: the task refers to the local promise,
    // and the page should be streaming before it is loaded.
    runner_->post([&] {
      sources_.push_back(host::makeScreencastSource(session_, registry_, id_));
      sources_.back()->setSurface(kWidth, kHeight, 1.0);
      sources_.back()->start();
      made.set_value();
    });
    made.get_future().wait();
    return id_;
  }
  void load(const std::string& url) override {
    // Noted before navigating for the same reason as in the host client: the load event may come
    // before the wait starts.
    int before;
    {
      std::lock_guard lock(mutex_);
      before = loads_;
    }
    sessionSend("Page.navigate", {{"url", url}});
    std::unique_lock lock(mutex_);
    if (!loaded_.wait_for(lock, kTimeout, [&] { return loads_ > before; }))
      fail("no load of " + url);
  }
  // Moves the pointer before pressing, as the host client does, so the two latencies cover
  // comparable input. `buttons` is a bit mask of what is held, 1 for the left button.
  void press(double x, double y) override {
    sessionSend("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", x}, {"y", y}});
    sessionSend("Input.dispatchMouseEvent", {{"type", "mousePressed"},
                                             {"x", x},
                                             {"y", y},
                                             {"button", "left"},
                                             {"buttons", 1},
                                             {"clickCount", 1}});
  }
  // The mask is 0 because no button is held any more, while `button` still names the one that went
  // up.
  void release(double x, double y) override {
    sessionSend("Input.dispatchMouseEvent", {{"type", "mouseReleased"},
                                             {"x", x},
                                             {"y", y},
                                             {"button", "left"},
                                             {"buttons", 0},
                                             {"clickCount", 1}});
  }
  std::string profileDir() const override { return profile_; }

 private:
  // Turns a callback into a blocking call. The promise is shared because a std::function must be
  // copyable, and it stays valid if the reply comes late. An error reply yields null JSON; only a
  // missing reply ends the program.
  static Json await(const std::function<void(host::CommandCallback)>& sendIt,
                    const std::string& what) {
    auto promise = std::make_shared<std::promise<Json>>();
    auto future = promise->get_future();
    sendIt([promise](base::Result<Json> reply) {
      promise->set_value(reply ? std::move(*reply) : Json());
    });
    if (future.wait_for(kTimeout) != std::future_status::ready) fail(what + " got no reply");
    return future.get();
  }
  Json send(host::DevToolsConnection& connection, const std::string& method, Json params) {
    return await([&](host::CommandCallback cb) { connection.send(method, params, {}, cb); },
                 method);
  }
  Json sessionSend(const std::string& method, Json params) {
    return await([&](host::CommandCallback cb) { session_->send(method, params, cb); }, method);
  }

  texture::TextureRegistry& registry_;
  std::shared_ptr<base::ThreadTaskRunner> runner_;
  std::string profile_;
  host::BrowserOptions options_;
  std::unique_ptr<host::BrowserProcess> browser_;
  std::shared_ptr<host::DevToolsSession> session_;
  std::vector<std::unique_ptr<host::FrameSource>> sources_;
  std::int64_t id_ = 0;
  std::mutex mutex_;
  std::condition_variable loaded_;
  int loads_ = 0;
};

// CPU time (user + system) in clock ticks of one process, 0 if it has gone.
long long cpuTicks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The process name in parentheses may itself contain spaces or brackets, so splitting starts
  // behind the last closing one; the 2 skips it and the space after it.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Counting begins at 3 because process id and name are already cut off; in this numbering user
  // time is field 14 and system time field 15.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  return utime + stime;
}

// Finds processes by the profile path on their command line, which is unique to this run. Those
// that do not carry the path are not counted.
std::vector<int> browserProcesses(const std::string& profileDir) {
  std::vector<int> pids;
  DIR* proc = opendir("/proc");
  // If /proc cannot be opened the loop ends at once and the list stays empty.
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    // Entries that are not processes, such as "meminfo", convert to 0 and are skipped.
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    std::ifstream cmdline("/proc/" + std::string(entry->d_name) + "/cmdline");
    std::stringstream contents;
    // The arguments are separated by null bytes, so the file is read whole and searched as a
    // std::string, which does not stop at them.
    contents << cmdline.rdbuf();
    if (contents.str().find(profileDir) != std::string::npos) pids.push_back(pid);
  }
  if (proc) closedir(proc);
  return pids;
}

long statusKb(int pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The field is passed with its colon. For "VmHWM:    5120 kB" atol starts behind it, skips the
    // blanks and stops at the unit, giving 5120. A process that has gone gives 0.
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  }
  return 0;
}

std::string tempProfile() {
  // mkdtemp writes the generated name over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/bench-host-profile-XXXXXX";
  return mkdtemp(pattern);
}

// The order matters: the cold figure needs the client's very first open(), and peak memory is read
// last so that it covers all the work before it.
void measure(const char* name, Client& client, FrameWatch& frames,
             const testing_support::DemoPortal& portal) {
  std::printf("== %s\n", name);
  // Cold: the browser starts with the first page.
  auto start = Clock::now();
  std::int64_t id = client.open();
  client.load(portal.url("/tavrin/static.php"));
  // Only frames arriving after the load count, which rules out pictures of the blank page the
  // texture may have shown before.
  const auto loaded = Clock::now();
  auto frame = frames.waitFor(id, loaded, fullSize);
  if (!frame) fail("no frame after the first load");
  std::printf("first frame of a page, browser starting:  %8.1f ms\n",
              std::chrono::duration<double, std::milli>(frame->second - start).count());

  // Warm: a second page with the browser up.
  start = Clock::now();
  id = client.open();
  client.load(portal.url("/tavrin/static.php"));
  frame = frames.waitFor(id, Clock::now(), fullSize);
  if (!frame) fail("no frame after the second load");
  std::printf("first frame of a page, browser running:   %8.1f ms\n",
              std::chrono::duration<double, std::milli>(frame->second - start).count());

  // Input to frame.
  client.load(portal.url("/tavrin/color.php"));
  // Looking back 60 s accepts a frame that is already there; a still page may send no further one,
  // so asking for a new frame could wait in vain.
  if (!frames.waitFor(id, Clock::now() - std::chrono::seconds(60), fullSize))
    fail("no colour board");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<double> latencies;
  for (int i = 0; i < kPresses; ++i) {
    auto current = frames.waitFor(id, Clock::now() - std::chrono::seconds(60), fullSize);
    // The colour is read afresh before each press and the opposite one awaited, so it does not
    // matter which colour the page starts with.
    const bool wasBlue = isBlue(current->first);
    // Taken before press(), so the latency includes moving the pointer and the replies to the
    // input commands.
    const auto pressed = Clock::now();
    client.press(kWidth / 2.0, kHeight / 2.0);
    auto flipped = frames.waitFor(
        id, pressed, [&](const texture::Frame& f) { return fullSize(f) && isBlue(f) != wasBlue; });
    if (!flipped) fail("the colour did not change");
    latencies.push_back(
        std::chrono::duration<double, std::milli>(flipped->second - pressed).count());
    // Release and pause let the page come to rest, so that the next press starts from a settled
    // colour.
    client.release(kWidth / 2.0, kHeight / 2.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  std::sort(latencies.begin(), latencies.end());
  // With 20 sorted values the median is index 10, the 11th smallest, and p90 is index 18, the
  // second largest.
  std::printf("input to frame, %d presses:  median %6.1f ms  min %6.1f  p90 %6.1f  max %6.1f\n",
              kPresses, latencies[kPresses / 2], latencies.front(), latencies[kPresses * 9 / 10],
              latencies.back());

  // CPU on a static page.
  client.load(portal.url("/tavrin/static.php"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Listed once, so both readings add up the same processes; one started later is not included.
  const std::vector<int> browser = browserProcesses(client.profileDir());
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  auto browserTicks = [&] {
    long long sum = 0;
    for (int pid : browser) sum += cpuTicks(pid);
    return sum;
  };
  const long long appBefore = cpuTicks(getpid());
  const long long browserBefore = browserTicks();
  const auto cpuStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double seconds = msSince(cpuStart) / 1000;
  // Ticks become seconds, then a share of the measured time: 50 ticks at 100 per second over 10 s
  // are 5 %. One busy core is 100 %, so the browser's sum can be higher.
  const double appPercent = 100.0 * (cpuTicks(getpid()) - appBefore) / ticksPerSecond / seconds;
  const double browserPercent = 100.0 * (browserTicks() - browserBefore) / ticksPerSecond / seconds;
  std::printf("CPU over 10 s on a static page:  app %5.1f %%  browser %5.1f %% (%zu processes)\n",
              appPercent, browserPercent, browser.size());

  // Memory shared between browser processes is counted once in each of them, so the sum is more
  // than they occupy together.
  long browserRss = 0;
  for (int pid : browser) browserRss += statusKb(pid, "VmRSS:");
  std::printf("peak memory of the app process (VmHWM):   %8ld kB  (browser RSS now %ld kB)\n",
              statusKb(getpid(), "VmHWM:"), browserRss);
}

}  // namespace

int main(int argc, char** argv) {
  const bool bare = argc > 1 && std::strcmp(argv[1], "--bare") == 0;
  if (!bare) std::fflush(stdout);
  testing_support::DemoPortal portal;
  std::string error;
  if (!portal.start(&error)) fail("demo portal: " + error);
  texture::TextureRegistry registry;
  FrameWatch frames(registry);
  const std::string profile = tempProfile();
  {
    // Lives in its own block so that its destructor has run before the profile directory is
    // deleted.
    std::unique_ptr<Client> client;
    if (bare) {
      client = std::make_unique<BareClient>(registry, portal, profile);
    } else {
      client = std::make_unique<HostClient>(registry, portal, profile);
    }
    measure(bare ? "bare screencast client" : "web view host (channel protocol)", *client, frames,
            portal);
  }
  std::system(("rm -rf '" + profile + "'").c_str());
  // Writes the first block of figures out before the child prints its own, which keeps them in
  // order when the output goes to a file or a pipe.
  std::fflush(stdout);
  // Ends the child here; without this it would start another bare run, and that one the next.
  if (bare) return 0;
  // The bare client in a process of its own, so that its peak memory is its own.
  const pid_t child = fork();
  if (child == 0) {
    // Replacing the program image gives the child fresh memory counters, so its VmHWM carries
    // nothing over from the host's run.
    execl("/proc/self/exe", argv[0], "--bare", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and buffers inherited from the
    // parent.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Passes the child's status on, so a failed bare run fails the whole benchmark; a child killed
  // by a signal counts as 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
