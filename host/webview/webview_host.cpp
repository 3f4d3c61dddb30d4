#include "host/webview/webview_host.h"

#include <atomic>
#include <future>
#include <map>

#include "host/devtools/browser_process.h"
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

// The browser's standing answer to every permission prompt; the host asks the UI first and
// would lift it per origin.
constexpr const char* kDeniedByDefault[] = {"geolocation", "camera", "microphone", "notifications"};

}  // namespace

class WebviewHost::Core : public std::enable_shared_from_this<Core> {
 public:
  Core(messaging::BinaryMessenger& messenger, std::shared_ptr<messaging::TaskRunner> runner,
       texture::TextureRegistry& registry, HostOptions options)
      : messenger_(messenger),
        runner_(std::move(runner)),
        registry_(registry),
        options_(std::move(options)),
        browserUi_(std::make_shared<messaging::MethodChannel>(
            messenger, protocol::browser_ui::kChannelName)) {
    for (std::string& origin : options_.trustedOrigins) origin = normalizeOrigin(origin);
    if (options_.printDirectory.empty()) options_.printDirectory = defaultPrintDirectory();
    removeOldPrintouts(options_.printDirectory);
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
          for (const auto& [targetId, view] : self->views_) {
            if (view->showsFrame(frameId)) return view->textureId();
          }
          return self->views_.begin()->second->textureId();
        });
  }

  void initialize(messaging::MethodChannel::ResultCallback respond) {
    if (shutDown_) {
      respond(
          MethodResult::error(protocol::error_code::kBrowserClosed, "the host is shutting down"));
      return;
    }
    std::string why;
    auto connection = ensureBrowser(&why);
    if (!connection) {
      respond(MethodResult::error(protocol::error_code::kBrowserUnavailable, why));
      return;
    }
    WebviewInstance::Config config;
    config.messenger = &messenger_;
    config.registry = &registry_;
    config.trustedOrigins = options_.trustedOrigins;
    config.browserUi = browserUi_;
    config.printDirectory = options_.printDirectory;
    WebviewInstance::open(
        connection, std::move(config),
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

  // On the host thread, or on any thread once the host thread has stopped.
  void shutdown() {
    shutDown_ = true;
    if (downloads_) downloads_->shutdown();
    for (auto& [targetId, view] : views_) view->close();
    views_.clear();
    if (browser_) browser_->connection()->setCloseHandler({});
    browser_.reset();
    browserPid_ = -1;
  }

  int browserPid() const { return browserPid_; }

 private:
  std::shared_ptr<DevToolsConnection> ensureBrowser(std::string* why) {
    if (browser_ && !browser_->connection()->isClosed() && browser_->isRunning()) {
      return browser_->connection();
    }
    dropBrowser();
    browser_ = BrowserProcess::launch(options_.browser, runner_, why);
    if (!browser_) {
      if (why->empty()) *why = "the browser could not be started";
      return nullptr;
    }
    browserPid_ = browser_->pid();
    auto connection = browser_->connection();
    auto weak = weak_from_this();
    connection->setCloseHandler([weak, pid = browser_->pid()](const std::string&) {
      if (auto self = weak.lock()) self->onBrowserClosed(pid);
    });
    connection->subscribe("", [weak](const std::string& method, const Json& params) {
      auto self = weak.lock();
      if (!self) return;
      try {
        self->onBrowserEvent(method, params);
      } catch (const Json::exception&) {
        // A field of an unexpected type: nothing to act on.
      }
    });
    connection->send("Target.setDiscoverTargets", Json{{"discover", true}});
    downloads_->attach(connection);
    for (const char* permission : kDeniedByDefault) {
      connection->send("Browser.setPermission",
                       Json{{"permission", {{"name", permission}}}, {"setting", "denied"}});
    }
    return connection;
  }

  void onBrowserEvent(const std::string& method, const Json& params) {
    downloads_->onBrowserEvent(method, params);
    const Json& info = params.value("targetInfo", Json::object());
    const std::string targetId = info.value("targetId", "");
    if (method == "Target.targetDestroyed") {
      popups_.erase(params.value("targetId", ""));
      return;
    }
    if (method != "Target.targetCreated" && method != "Target.targetInfoChanged") return;
    if (const auto view = views_.find(targetId); view != views_.end()) {
      if (method == "Target.targetInfoChanged") view->second->onTargetInfoChanged(info);
      return;
    }
    // A page one of our views opened: it learns its URL after it is created.
    const std::string opener = info.value("openerId", "");
    if (method == "Target.targetCreated" && info.value("type", "") == "page" &&
        views_.count(opener) != 0) {
      popups_[targetId] = opener;
    }
    const auto popup = popups_.find(targetId);
    const std::string url = info.value("url", "");
    if (popup == popups_.end() || url.empty() || url == "about:blank") return;
    if (const auto view = views_.find(popup->second); view != views_.end()) {
      view->second->openInPlace(url);
    }
    popups_.erase(popup);
    browser_->connection()->send("Target.closeTarget", Json{{"targetId", targetId}});
  }

  void onBrowserClosed(pid_t pid) {
    if (!browser_ || browser_->pid() != pid) return;
    for (auto& [targetId, view] : views_) view->onBrowserClosed();
  }

  // The browser died or its pipe broke: the next "initialize" starts a new one. Its views stay,
  // answering every command with "browser-closed".
  void dropBrowser() {
    if (!browser_) return;
    for (auto& [targetId, view] : views_) view->onBrowserClosed();
    browser_->connection()->setCloseHandler({});
    browser_.reset();
    browserPid_ = -1;
  }

  messaging::BinaryMessenger& messenger_;
  std::shared_ptr<messaging::TaskRunner> runner_;
  texture::TextureRegistry& registry_;
  HostOptions options_;
  std::shared_ptr<messaging::MethodChannel> browserUi_;
  std::shared_ptr<Downloads> downloads_;
  std::unique_ptr<BrowserProcess> browser_;
  std::atomic<int> browserPid_{-1};
  std::map<std::string, std::shared_ptr<WebviewInstance>> views_;  // by target id
  std::map<std::string, std::string> popups_;  // target id of a window a view opened -> the view
  bool shutDown_ = false;
};

WebviewHost::WebviewHost(messaging::BinaryMessenger& hostSide,
                         std::shared_ptr<messaging::TaskRunner> hostRunner,
                         texture::TextureRegistry& registry, HostOptions options)
    : core_(std::make_shared<Core>(hostSide, hostRunner, registry, std::move(options))),
      messenger_(&hostSide),
      runner_(std::move(hostRunner)) {
  core_->startDownloads();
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
