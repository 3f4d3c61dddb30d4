#include "host/webview/webview_host.h"

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <optional>

#include "base/cancellation_scope.h"
#include "host/devtools/browser_process.h"
#include "host/webview/app_windows.h"
#include "host/webview/browser_recovery.h"
#include "host/webview/cookie_keeper.h"
#include "host/webview/downloads.h"
#include "host/webview/origin.h"
#include "host/webview/printouts.h"
#include "host/webview/webview_instance.h"
#include "messaging/method_channel.h"
#include "protocol/browser_ui_protocol.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;

namespace {

// The browser's standing answer to every permission it would ask the user about itself: with
// the display source its bubble would be drawn in the frames, beside the app. The host asks the
// UI first about the first four, and would lift those per origin; the rest no portal needs.
constexpr const char* kDeniedByDefault[] = {"geolocation",
                                            "camera",
                                            "microphone",
                                            "notifications",
                                            "midi",
                                            "clipboard-read",
                                            "display-capture",
                                            "idle-detection",
                                            "storage-access",
                                            "top-level-storage-access",
                                            "window-management",
                                            "local-fonts",
                                            "captured-surface-control",
                                            "speaker-selection",
                                            "keyboard-lock",
                                            "pointer-lock"};

// A browser heartbeat out longer than this, when a page's is overdue, means the browser is slow
// or hung itself: the browser's heartbeat decides then.
constexpr std::chrono::seconds kBrowserAnswersWithin{2};

}  // namespace

class WebviewHost::Core : public std::enable_shared_from_this<Core> {
 public:
  Core(messaging::BinaryMessenger& messenger, std::shared_ptr<messaging::TaskRunner> runner,
       texture::TextureRegistry& registry, HostOptions options)
      : messenger_(messenger),
        runner_(std::move(runner)),
        registry_(registry),
        options_(std::move(options)),
        browserUi_(std::make_shared<messaging::MethodChannel>(messenger,
                                                              protocol::browser_ui::kChannelName)) {
    for (std::string& origin : options_.trustedOrigins) origin = normalizeOrigin(origin);
    for (std::string& origin : options_.allowedOrigins) origin = normalizeOrigin(origin);
    portalOrigins_ = options_.trustedOrigins;
    portalOrigins_.insert(portalOrigins_.end(), options_.allowedOrigins.begin(),
                          options_.allowedOrigins.end());
    if (options_.printDirectory.empty()) options_.printDirectory = defaultPrintDirectory();
    removeOldPrintouts(options_.printDirectory);
  }

  // After construction: the provider asks for a relaunch through a weak pointer to this.
  void startFrameProvider() {
    if (!options_.frameProvider) return;
    frameProvider_ = options_.frameProvider();
    if (!frameProvider_) return;
    frameProvider_->setRelaunch([weak = weak_from_this(), runner = runner_] {
      runner->post([weak] {
        if (auto self = weak.lock()) self->relaunchBrowser();
      });
    });
  }

  // After construction: the downloads route to views through a weak pointer to this.
  void startDownloads() {
    const std::string profile =
        options_.browser.profileDir.empty() ? defaultProfileDir() : options_.browser.profileDir;
    downloads_ = Downloads::create(
        browserUi_, {profile + "/Tavrin Download Staging", options_.downloadDirectory},
        [weak = weak_from_this()](const std::string& frameId) -> std::int64_t {
          auto self = weak.lock();
          if (!self || self->views_.empty()) return 0;
          std::int64_t shownIn = 0;
          self->forEachView([&](const std::shared_ptr<WebviewInstance>& view) {
            if (shownIn == 0 && view->showsFrame(frameId)) shownIn = view->textureId();
          });
          return shownIn != 0 ? shownIn : self->views_.begin()->second->textureId();
        });
  }

  // After construction: windows and the UI's calls reach this through weak pointers.
  void startWindows() {
    auto weak = weak_from_this();
    windows_ = std::make_shared<AppWindows>(
        browserUi_,
        AppWindows::Links{[weak](const std::string& targetId) -> std::shared_ptr<WebviewInstance> {
                            auto self = weak.lock();
                            return self ? self->findView(targetId) : nullptr;
                          },
                          [weak]() -> std::shared_ptr<WebviewInstance> {
                            auto self = weak.lock();
                            std::shared_ptr<WebviewInstance> awaiting;
                            if (!self) return awaiting;
                            self->forEachView([&](const std::shared_ptr<WebviewInstance>& view) {
                              if (!awaiting && view->awaitsWindow()) awaiting = view;
                            });
                            return awaiting;
                          },
                          [weak] {
                            auto self = weak.lock();
                            return self ? self->viewConfig() : WebviewInstance::Config{};
                          }});
    browserUi_->setMethodCallHandler([weak](messaging::MethodCall call, Respond respond) {
      auto self = weak.lock();
      if (!self || self->shutDown_) return respond(MethodResult::notImplemented());
      namespace ui = protocol::browser_ui::method;
      if (call.method == ui::kCancelDownload) {
        return self->downloads_->onCancelDownload(call.arguments, std::move(respond));
      }
      if (call.method == ui::kCloseWindow) {
        return self->windows_->onCloseWindow(call.arguments, std::move(respond));
      }
      respond(MethodResult::notImplemented());
    });
  }

  void initialize(messaging::MethodChannel::ResultCallback respond) {
    if (shutDown_) {
      respond(
          MethodResult::error(protocol::error_code::kBrowserClosed, "the host is shutting down"));
      return;
    }
    auto browser = ensureBrowser();
    if (!browser) {
      respond(
          MethodResult::error(protocol::error_code::kBrowserUnavailable, browser.error().message));
      return;
    }
    std::shared_ptr<DevToolsConnection> connection = *browser;
    WebviewInstance::open(
        connection, viewConfig(),
        [weak = weak_from_this(), respond](std::shared_ptr<WebviewInstance> view,
                                           MethodResult result) {
          auto self = weak.lock();
          if (view && (!self || self->shutDown_)) {
            view->close();
            return respond(MethodResult::error(protocol::error_code::kBrowserClosed,
                                               "the host is shutting down"));
          }
          if (view) self->views_[view->targetId()] = view;
          respond(std::move(result));
        });
  }

  WebviewInstance::Config viewConfig() {
    WebviewInstance::Config config;
    config.messenger = &messenger_;
    config.registry = &registry_;
    config.trustedOrigins = options_.trustedOrigins;
    config.portalOrigins = portalOrigins_;
    config.browserUi = browserUi_;
    config.mainFrameLoaded = [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->copyCookies();
    };
    config.restartBrowser = [weak = weak_from_this()](Respond respond) {
      auto self = weak.lock();
      if (!self) {
        return respond(
            MethodResult::error(protocol::error_code::kBrowserClosed, "the host is gone"));
      }
      self->restart(std::move(respond));
    };
    config.browserAnswers = [weak = weak_from_this()] {
      auto self = weak.lock();
      return self && self->browserAnswers();
    };
    config.pageReplaced = [weak = weak_from_this()](base::Status replaced) {
      if (auto self = weak.lock()) self->pageReplaced(replaced);
    };
    config.dialogOpen = [weak = weak_from_this()] {
      auto self = weak.lock();
      bool open = false;
      if (self) {
        self->forEachView([&](const std::shared_ptr<WebviewInstance>& view) {
          open = open || view->showsDialog();
        });
      }
      return open;
    };
    config.printDirectory = options_.printDirectory;
    config.frameProvider = frameProvider_;
    return config;
  }

  // A main view or a window of the app.
  std::shared_ptr<WebviewInstance> findView(const std::string& targetId) const {
    if (const auto view = views_.find(targetId); view != views_.end()) return view->second;
    return windows_ ? windows_->find(targetId) : nullptr;
  }
  template <class Visit>
  void forEachView(Visit visit) const {
    for (const auto& [targetId, view] : views_) visit(view);
    if (windows_) windows_->forEach(visit);
  }

  // On the host thread, or on any thread once the host thread has stopped.
  void shutdown() {
    shutDown_ = true;
    ticks_.close();
    if (downloads_) downloads_->shutdown();
    if (windows_) windows_->closeAll(false);
    browserUi_->setMethodCallHandler({});
    for (auto& [targetId, view] : views_) view->close();
    views_.clear();
    answerRestarts(
        MethodResult::error(protocol::error_code::kBrowserClosed, "the host is shutting down"));
    if (browser_) browser_->connection()->setCloseHandler({});
    browser_.reset();
    browserPid_ = -1;
    if (frameProvider_) frameProvider_->shutdown();
  }

  int browserPid() const { return browserPid_; }

 private:
  using Respond = messaging::MethodChannel::ResultCallback;
  using Clock = std::chrono::steady_clock;

  bool browserAlive() const {
    return browser_ && !browser_->connection()->isClosed() && browser_->isRunning();
  }
  bool isCurrent(pid_t pid) const { return browser_ && browser_->pid() == pid; }

  base::Result<std::shared_ptr<DevToolsConnection>> ensureBrowser() {
    if (browser_ && !browser_->connection()->isClosed() && browser_->isRunning()) {
      return browser_->connection();
    }
    // Gone before its close handler ran: its views recover as after any failure.
    if (browser_) onBrowserFailure();
    if (failed_) {
      return base::Error(base::ErrorCode::kClosed,
                         "the browser kept failing; \"restart\" starts it again");
    }
    BrowserOptions browserOptions = options_.browser;
    if (frameProvider_) frameProvider_->prepareBrowser(browserOptions);
    auto launched = BrowserProcess::launch(browserOptions, runner_);
    if (!launched) {
      browser_ = nullptr;
      base::Error error = launched.error();
      if (error.message.empty()) error.message = "the browser could not be started";
      return error;
    }
    browser_ = std::move(*launched);
    browserPid_ = browser_->pid();
    auto connection = browser_->connection();
    auto weak = weak_from_this();
    connection->setCloseHandler([weak, pid = browser_->pid()](const std::string&) {
      if (auto self = weak.lock()) self->onBrowserClosed(pid);
    });
    connection->subscribe(
        "", [weak, pid = browser_->pid()](const std::string& method, const Json& params) {
          auto self = weak.lock();
          if (!self || !self->isCurrent(pid)) return;  // late news from a browser given up on
          try {
            self->onBrowserEvent(method, params);
          } catch (const Json::exception&) {
            // A field of an unexpected type: nothing to act on.
          }
        });
    connection->send("Target.setDiscoverTargets", Json{{"discover", true}});
    // Every new page waits until it is let run: a window a page opens gets its scripts, handlers
    // and guards before its first document (app_windows.h).
    connection->send("Target.setAutoAttach",
                     Json{{"autoAttach", true},
                          {"waitForDebuggerOnStart", true},
                          {"flatten", true},
                          {"filter", Json::array({Json{{"type", "page"}, {"exclude", false}},
                                                  Json{{"exclude", true}}})}});
    downloads_->attach(connection);
    std::vector<Json> denied;
    for (const char* permission : kDeniedByDefault) denied.push_back(Json{{"name", permission}});
    denied.push_back(Json{{"name", "midi"}, {"sysex", true}});
    // A name this browser does not know is refused, and harmless.
    for (Json& descriptor : denied) {
      connection->send("Browser.setPermission",
                       Json{{"permission", std::move(descriptor)}, {"setting", "denied"}});
    }
    onBrowserStarted();
    return connection;
  }

  // Heartbeat from now on; views that lost their page come back once it has the cookies.
  void onBrowserStarted() {
    heartbeatSentAt_.reset();
    startTicking();
    answerRestarts(MethodResult::success());
    restoreCookiesThenReattach();
  }

  // Views navigate only once the new browser has the cookies back, so that they come back
  // signed in.
  void restoreCookiesThenReattach() {
    const Json params = cookies_.restoreParams(secondsSinceEpoch());
    if (params["cookies"].empty()) return reattachViews();
    restoringCookies_ = true;
    auto weak = weak_from_this();
    const pid_t pid = browser_->pid();
    setCookies(params, [weak, pid, params](base::Status set) {
      auto self = weak.lock();
      if (!self || self->shutDown_ || !self->isCurrent(pid)) return;
      if (set) return self->cookiesRestored();
      if (set.error().code == base::ErrorCode::kClosed) return;  // the close handler deals with it
      // A cookie the browser refuses must not cost the others: one by one then.
      auto remaining = std::make_shared<std::size_t>(params["cookies"].size());
      for (const Json& cookie : params["cookies"]) {
        self->setCookies(
            Json{{"cookies", Json::array({cookie})}}, [weak, pid, remaining](base::Status) {
              auto self = weak.lock();
              if (--*remaining == 0 && self && !self->shutDown_ && self->isCurrent(pid)) {
                self->cookiesRestored();
              }
            });
      }
    });
  }

  void setCookies(Json params, std::function<void(base::Status)> done) {
    browser_->connection()->send(
        "Storage.setCookies", std::move(params), {},
        [done = std::move(done)](base::Result<Json> reply) {
          done(reply ? base::Status::success() : base::Status(reply.error()));
        });
  }

  void cookiesRestored() {
    restoringCookies_ = false;
    reattachViews();
  }

  void reattachViews() {
    if (!browser_) return;
    auto weak = weak_from_this();
    const pid_t pid = browser_->pid();
    for (auto& [targetId, view] : views_) {
      if (!view->needsPage()) continue;
      view->reattach(browser_->connection(), [weak, pid](base::Status attached) {
        auto self = weak.lock();
        if (!self || self->shutDown_ || !self->isCurrent(pid)) return;
        if (attached) return self->rekeyViews();
        if (attached.error().code == base::ErrorCode::kClosed) return;  // the close handler's
        // A browser that refuses new pages is of no use: start another.
        self->browser_->kill();
        self->onBrowserFailure();
      });
    }
  }

  // Views are found by their page target, which a reattached view has changed.
  void rekeyViews() {
    std::map<std::string, std::shared_ptr<WebviewInstance>> views;
    for (auto& [targetId, view] : views_) views[view->targetId()] = view;
    views_ = std::move(views);
  }

  void onBrowserEvent(const std::string& method, const Json& params) {
    downloads_->onBrowserEvent(method, params);
    if (method == "Target.targetCrashed") {
      if (const auto view = findView(params.value("targetId", ""))) onRendererCrashed(view);
      return;
    }
    if (method == "Target.attachedToTarget") {
      return windows_->onPageAttached(browser_->connection(), params);
    }
    if (method == "Target.targetDestroyed") {
      return windows_->onTargetDestroyed(params.value("targetId", ""));
    }
    if (method == "Target.targetInfoChanged") {
      const Json& info = params.value("targetInfo", Json::object());
      if (const auto view = findView(info.value("targetId", ""))) view->onTargetInfoChanged(info);
    }
  }

  void onBrowserClosed(pid_t pid) {
    if (isCurrent(pid)) onBrowserFailure();
  }

  void onRendererCrashed(const std::shared_ptr<WebviewInstance>& view) {
    if (shutDown_ || failed_) return;
    if (failures_.record()) return giveUp("the page kept crashing");
    view->recoverRenderer();
  }

  // The browser exited, hung or broke its pipe: views wait for a new one, which starts on the
  // next turn of the runner, unless failures come too often.
  void onBrowserFailure() {
    if (shutDown_ || !browser_) return;
    dropBrowser();
    if (downloads_) downloads_->browserGone();
    if (views_.empty()) return;  // nothing to bring back: the next "initialize" starts one
    if (failures_.record()) return giveUp("the browser kept failing");
    for (auto& [targetId, view] : views_) view->enterRecovering();
    runner_->post([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->recover();
    });
  }

  // The frame provider needs a browser started anew (another scale factor): the running one
  // exits normally (dropBrowser waits for it), and the views come back as after a failure,
  // which this is not counted as.
  void relaunchBrowser() {
    if (shutDown_ || failed_ || !browser_) return;
    dropBrowser();
    if (downloads_) downloads_->browserGone();
    for (auto& [targetId, view] : views_) view->enterRecovering();
    recover();
  }

  void recover() {
    if (shutDown_ || failed_ || browserAlive()) return;
    const auto browser = ensureBrowser();
    if (browser || failed_) return;
    if (failures_.record()) {
      return giveUp("the browser cannot be started: " + browser.error().message);
    }
    runner_->post([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->recover();
    });
  }

  // No more launches until the UI asks for one.
  void giveUp(const std::string& why) {
    failed_ = true;
    dropBrowser();
    for (auto& [targetId, view] : views_) view->enterFailed(why);
    answerRestarts(MethodResult::error(protocol::error_code::kBrowserUnavailable, why));
  }

  // "restart": answered once a browser runs, or with "browser-unavailable".
  void restart(Respond respond) {
    if (shutDown_) {
      return respond(
          MethodResult::error(protocol::error_code::kBrowserClosed, "the host is shutting down"));
    }
    if (!failed_ && browserAlive()) return respond(MethodResult::success());
    restartReplies_.push_back(std::move(respond));
    if (!failed_) return;  // a recovery is under way and answers
    failed_ = false;
    failures_.reset();
    for (auto& [targetId, view] : views_) view->enterRecovering();
    recover();
  }

  void answerRestarts(const MethodResult& result) {
    auto replies = std::move(restartReplies_);
    restartReplies_.clear();
    for (Respond& reply : replies) reply(result);
  }

  // Its views wait for a page in a new browser. A hung browser is killed by whoever saw it hang;
  // one that still runs (given up on for its crashing pages) exits as its pipe closes.
  void dropBrowser() {
    if (!browser_) return;
    // A window's page cannot come back without its opener's: the windows close.
    windows_->closeAll(true);
    for (auto& [targetId, view] : views_) view->detachFromBrowser();
    heartbeatSentAt_.reset();
    restoringCookies_ = false;
    browser_->connection()->setCloseHandler({});
    browser_.reset();
    browserPid_ = -1;
  }

  // Heartbeat and cookie refresh: a tick every interval on the host runner, from the first
  // browser until shutdown. Each tick posts the next, so a busy runner does not pile them up.
  void startTicking() {
    if (ticking_ || options_.heartbeatIntervalMs <= 0) return;
    ticking_ = true;
    postTick();
  }

  void postTick() {
    runner_->postDelayed(std::chrono::milliseconds(options_.heartbeatIntervalMs),
                         ticks_.bind([this] {
                           tick();
                           postTick();
                         }));
  }

  void tick() {
    if (shutDown_ || !browser_ || browser_->connection()->isClosed()) return;
    const Clock::time_point now = Clock::now();
    if (!heartbeatSentAt_) {
      sendHeartbeat(now);
    } else if (now - *heartbeatSentAt_ >= std::chrono::milliseconds(options_.hangTimeoutMs)) {
      // A reply already read waits behind this task on the runner: judge after it.
      runner_->post(ticks_.bind([this, pid = browser_->pid(), beat = heartbeat_] {
        if (!isCurrent(pid) || heartbeat_ != beat || !heartbeatSentAt_) return;
        browser_->kill();
        onBrowserFailure();
      }));
    }
    if (now - lastCookieCopy_ >= std::chrono::milliseconds(options_.cookieRefreshMs)) {
      copyCookies();
    }
    if (options_.pageHangTimeoutMs > 0) {
      const std::chrono::milliseconds deadline(options_.pageHangTimeoutMs);
      forEachView([&](const std::shared_ptr<WebviewInstance>& view) { view->checkPage(deadline); });
    }
  }

  // The browser's own heartbeat is answered or has not been out for long: a silent page is the
  // page's hang, not the browser's.
  bool browserAnswers() const {
    if (!browser_ || browser_->connection()->isClosed()) return false;
    return !heartbeatSentAt_ || Clock::now() - *heartbeatSentAt_ < kBrowserAnswersWithin;
  }

  void pageReplaced(base::Status replaced) {
    if (shutDown_ || !browser_) return;
    if (replaced) return rekeyViews();
    if (replaced.error().code == base::ErrorCode::kClosed) return;  // the close handler's
    browser_->kill();
    onBrowserFailure();
  }

  void sendHeartbeat(Clock::time_point now) {
    heartbeatSentAt_ = now;
    browser_->connection()->send(
        "Browser.getVersion", Json::object(), {},
        [weak = weak_from_this(), pid = browser_->pid(), beat = ++heartbeat_](base::Result<Json>) {
          auto self = weak.lock();
          if (self && self->isCurrent(pid) && self->heartbeat_ == beat) {
            self->heartbeatSentAt_.reset();
          }
        });
  }

  // Never while a new browser is still getting the old cookies back: its own would replace them.
  void copyCookies() {
    if (shutDown_ || !browser_ || restoringCookies_) return;
    lastCookieCopy_ = Clock::now();
    browser_->connection()->send(
        "Storage.getCookies", Json::object(), {},
        [weak = weak_from_this(), pid = browser_->pid()](base::Result<Json> cookies) {
          auto self = weak.lock();
          if (!self || !cookies || !self->isCurrent(pid) || self->restoringCookies_) return;
          self->cookies_.take(*cookies);
        });
  }

  messaging::BinaryMessenger& messenger_;
  std::shared_ptr<messaging::TaskRunner> runner_;
  texture::TextureRegistry& registry_;
  HostOptions options_;
  std::shared_ptr<messaging::MethodChannel> browserUi_;
  std::shared_ptr<Downloads> downloads_;
  std::shared_ptr<FrameProvider> frameProvider_;
  std::unique_ptr<BrowserProcess> browser_;
  std::atomic<int> browserPid_{-1};
  std::map<std::string, std::shared_ptr<WebviewInstance>> views_;  // by target id
  std::shared_ptr<AppWindows> windows_;
  std::vector<std::string> portalOrigins_;  // the portal's and the allowed ones, normalized
  bool shutDown_ = false;

  // Recovery.
  FailureCounter failures_;
  bool failed_ = false;  // given up until "restart"
  std::vector<Respond> restartReplies_;
  bool ticking_ = false;
  base::CancellationScope ticks_;  // the ticks and what they post; closed at shutdown
  std::optional<Clock::time_point> heartbeatSentAt_;  // of the unanswered heartbeat
  std::uint64_t heartbeat_ = 0;
  CookieKeeper cookies_;
  bool restoringCookies_ = false;
  Clock::time_point lastCookieCopy_{};
};

WebviewHost::WebviewHost(messaging::BinaryMessenger& hostSide,
                         std::shared_ptr<messaging::TaskRunner> hostRunner,
                         texture::TextureRegistry& registry, HostOptions options)
    : core_(std::make_shared<Core>(hostSide, hostRunner, registry, std::move(options))),
      messenger_(&hostSide),
      runner_(std::move(hostRunner)) {
  core_->startFrameProvider();
  core_->startDownloads();
  core_->startWindows();
  messaging::MethodChannel control(hostSide, protocol::kBaseChannelName);
  control.setMethodCallHandler([weak = std::weak_ptr<Core>(core_)](
                                   messaging::MethodCall call,
                                   messaging::MethodChannel::ResultCallback respond) {
    auto core = weak.lock();
    if (!core) {
      return respond(MethodResult::error(protocol::error_code::kBrowserClosed, "the host is gone"));
    }
    if (call.method != protocol::method::kInitialize)
      return respond(MethodResult::notImplemented());
    core->initialize(std::move(respond));
  });
}

WebviewHost::~WebviewHost() {
  messaging::MethodChannel(*messenger_, protocol::kBaseChannelName).setMethodCallHandler({});
  // The shutdown runs on the host thread. If that thread no longer runs tasks, the task is
  // dropped unrun; the guard it carries then tells us to shut down here instead.
  struct Completion {
    std::promise<bool> ranOnHost;
    bool ran = false;
    ~Completion() {
      if (!ran) ranOnHost.set_value(false);
    }
  };
  auto completion = std::make_shared<Completion>();
  std::future<bool> done = completion->ranOnHost.get_future();
  runner_->post([core = core_, completion]() mutable {
    core->shutdown();
    completion->ran = true;
    completion->ranOnHost.set_value(true);
  });
  completion.reset();
  if (!done.get()) core_->shutdown();
}

int WebviewHost::browserPid() const { return core_->browserPid(); }

}  // namespace host
