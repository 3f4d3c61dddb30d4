#include "host/webview/webview_instance.h"

#include "host/input/devtools_input_sink.h"
#include "host/webview/devtools_calls.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

bool WebviewInstance::providerWillServe(const Config& config, bool servedNow) {
  return config.frameProvider && (servedNow || config.frameProvider->canClaim());
}

Json WebviewInstance::pageParams(const Config& config, bool servedByProvider) {
  Json params = servedByProvider || !config.frameProvider ? Json::object()
                                                          : config.frameProvider->otherPageParams();
  params["url"] = "about:blank";
  return params;
}

void WebviewInstance::createPage(std::shared_ptr<DevToolsConnection> connection, Json params,
                                 PageCreated created) {
  connection->send(
      "Target.createTarget", std::move(params), {},
      [connection, created](const Json* result, const CdpError* error) {
        if (error != nullptr) return created({}, nullptr, error);
        const std::string targetId = result->value("targetId", "");
        connection->send(
            "Target.attachToTarget", Json{{"targetId", targetId}, {"flatten", true}}, {},
            [connection, created, targetId](const Json* attached, const CdpError* error) {
              if (error != nullptr) {
                connection->send("Target.closeTarget", Json{{"targetId", targetId}});
                return created({}, nullptr, error);
              }
              created(
                  targetId,
                  std::make_shared<DevToolsSession>(connection, attached->value("sessionId", "")),
                  nullptr);
            });
      });
}

void WebviewInstance::open(std::shared_ptr<DevToolsConnection> connection, Config config,
                           OpenDone done) {
  const bool served = providerWillServe(config, false);
  Json params = pageParams(config, served);
  createPage(
      connection, std::move(params),
      [connection, config = std::move(config), done, served](std::string targetId,
                                                     std::shared_ptr<DevToolsSession> session,
                                                     const CdpError* error) mutable {
        if (error != nullptr) return done(nullptr, resultForDevToolsError(*error));
        std::shared_ptr<WebviewInstance> instance(
            new WebviewInstance(connection, std::move(config), std::move(targetId), session));
    instance->enginePopups_ = served;
        // Handlers first, so that nothing the page does once enabled goes unseen.
        instance->subscribeToPage();
        sendAll(*session, instance->pagePreparation(), [instance, done](const CdpError* error) {
          if (error != nullptr) {
            instance->close();
            return done(nullptr, resultForDevToolsError(*error));
          }
          instance->attachSurface();
          done(instance,
               MethodResult::success(Value(messaging::Map{{"textureId", instance->textureId_}})));
        });
      });
}

WebviewInstance::WebviewInstance(std::shared_ptr<DevToolsConnection> connection, Config config,
                                 std::string targetId, std::shared_ptr<DevToolsSession> session)
    : connection_(std::move(connection)),
      config_(std::move(config)),
      targetId_(std::move(targetId)),
      session_(std::move(session)),
      bindings_(makePageBindingNames()),
      input_(std::make_unique<DevToolsInputSink>(session_)) {}

WebviewInstance::~WebviewInstance() { close(); }

template <class Handler>
void WebviewInstance::onPage(const char* eventMethod, Handler handler) {
  session_->on(eventMethod, [weak = weak_from_this(), handler](const Json& params) {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    try {
      handler(*self, params);
    } catch (const Json::exception&) {
      // A field of an unexpected type: the event is of no use, the view carries on.
    }
  });
}

void WebviewInstance::subscribeToPage() {
  using W = WebviewInstance;
  onPage("Page.frameNavigated", [](W& w, const Json& p) { w.onFrameNavigated(p); });
  onPage("Page.navigatedWithinDocument",
         [](W& w, const Json& p) { w.onNavigatedWithinDocument(p); });
  onPage("Page.frameStartedLoading", [](W& w, const Json& p) { w.onFrameStartedLoading(p); });
  onPage("Page.frameStoppedLoading", [](W& w, const Json& p) { w.onFrameStoppedLoading(p); });
  onPage("Page.lifecycleEvent", [](W& w, const Json& p) { w.onLifecycleEvent(p); });
  onPage("Network.requestWillBeSent", [](W& w, const Json& p) { w.onRequestWillBeSent(p); });
  onPage("Network.loadingFailed", [](W& w, const Json& p) { w.onLoadingFailed(p); });
  onPage("Security.visibleSecurityStateChanged",
         [](W& w, const Json& p) { w.onSecurityStateChanged(p); });
  onPage("Runtime.executionContextCreated",
         [](W& w, const Json& p) { w.onExecutionContextCreated(p); });
  onPage("Runtime.executionContextDestroyed",
         [](W& w, const Json& p) { w.onExecutionContextDestroyed(p); });
  onPage("Runtime.executionContextsCleared",
         [](W& w, const Json&) { w.onExecutionContextsCleared(); });
  onPage("Runtime.bindingCalled", [](W& w, const Json& p) { w.onBindingCalled(p); });
  onPage("Page.javascriptDialogOpening", [](W& w, const Json& p) { w.onDialogOpening(p); });
  onPage("Page.javascriptDialogClosed", [](W& w, const Json&) { w.onDialogClosed(); });
  onPage("Page.fileChooserOpened", [](W& w, const Json& p) { w.onFileChooserOpened(p); });
  onPage("Fetch.requestPaused", [](W& w, const Json& p) { w.onRequestPaused(p); });
  onPage("Fetch.authRequired", [](W& w, const Json& p) { w.onAuthRequired(p); });
}

std::vector<std::pair<std::string, Json>> WebviewInstance::pagePreparation() const {
  return {
      {"Page.enable", Json::object()},
      {"Page.setLifecycleEventsEnabled", Json{{"enabled", true}}},
      {"Runtime.enable", Json::object()},
      // Only the main document's failures are wanted; keep the browser's body buffers small.
      {"Network.enable", Json{{"maxTotalBufferSize", 1 << 20}, {"maxResourceBufferSize", 1 << 18}}},
      {"Security.enable", Json::object()},
      {"Runtime.addBinding", Json{{"name", bindings_.message}}},
      {"Runtime.addBinding", Json{{"name", bindings_.fullScreen}}},
      {"Runtime.addBinding", Json{{"name", bindings_.permission}}},
      {"Runtime.addBinding", Json{{"name", bindings_.clipboard}}},
      {"Runtime.addBinding", Json{{"name", bindings_.print}}},
      {"Runtime.addBinding",
       Json{{"name", bindings_.title}, {"executionContextName", kHostWorldName}}},
      {"Page.addScriptToEvaluateOnNewDocument",
       Json{{"source", mainWorldScript(bindings_, config_.trustedOrigins)}}},
      {"Page.addScriptToEvaluateOnNewDocument",
       Json{{"source", isolatedWorldScript(bindings_, !enginePopups_)},
            {"worldName", kHostWorldName}}},
      // Several pages share one headless browser; each must behave as the focused one (caret,
      // focus events, key input).
      {"Emulation.setFocusEmulationEnabled", Json{{"enabled", true}}},
      // File choosers, sign-in prompts: the UI's (webview_file_chooser.cpp, webview_auth.cpp).
      {"Page.setInterceptFileChooserDialog", Json{{"enabled", true}}},
      {"Fetch.enable", authInterception()},
  };
}

void WebviewInstance::attachSurface() {
  textureId_ = config_.registry->registerTexture();
  startFrames();

  auto weak = weak_from_this();
  instanceChannel_.emplace(*config_.messenger, protocol::instanceChannelName(textureId_));
  instanceChannel_->setMethodCallHandler([weak](messaging::MethodCall call, Respond respond) {
    auto self = weak.lock();
    if (!self || self->closed_) {
      respond(MethodResult::error(protocol::error_code::kBrowserClosed, "the web view is closed"));
      return;
    }
    self->handleCall(std::move(call), std::move(respond));
  });
  eventChannel_.emplace(*config_.messenger, protocol::eventChannelName(textureId_));
  eventChannel_->setStreamHandler(
      [weak](Value, std::shared_ptr<messaging::EventSink> sink) {
        if (auto self = weak.lock()) self->events_.listen(std::move(sink));
      },
      [weak](Value) {
        if (auto self = weak.lock()) self->events_.cancel();
      });
}

void WebviewInstance::close() {
  if (closed_) return;
  closed_ = true;
  answerWaiting(
      MethodResult::error(protocol::error_code::kBrowserClosed, "the web view is closed"));
  if (instanceChannel_) instanceChannel_->setMethodCallHandler({});
  if (eventChannel_) eventChannel_->setStreamHandler({});
  events_.cancel();
  if (frames_) frames_->stop();
  frames_.reset();
  if (textureId_ != 0) config_.registry->unregisterTexture(textureId_);
  endBrowserUiRequests();
  if (!browserGone_ && !connection_->isClosed()) {
    connection_->send("Target.closeTarget", Json{{"targetId", targetId_}});
  }
  input_.reset();
  session_.reset();
}

void WebviewInstance::onTargetInfoChanged(const Json& targetInfo) {
  if (closed_) return;
  // At each commit the browser names the page after its URL until the document has a title.
  setTitle(targetInfo.value("title", ""));
}

void WebviewInstance::setTitle(const std::string& title) {
  if (title_ == title) return;
  title_ = title;
  emit(protocol::event::kTitleChanged, title);
}

}  // namespace host
