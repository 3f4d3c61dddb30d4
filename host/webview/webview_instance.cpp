/*
 * Opens, wires up and closes one view on a browser page. open() makes a page target and adopt()
 * takes one that exists already; both lead to start(), which subscribes to the page's events,
 * sends setup and guards, and once both have answered registers the texture and channels and hands
 * the instance over. From then on page events come in through onPage() and the UI's calls through
 * the instance channel, and both are turned away once the lifecycle says closed. The parts share
 * view_ and call one another through the lambdas the constructor gives them. close() undoes it in
 * a fixed order and does its work once.
 */
#include "host/webview/webview_instance.h"

#include <utility>

#include "host/input/devtools_input_sink.h"
#include "host/webview/devtools_calls.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

// A page the provider will not serve may need other target parameters, so those come from the
// provider; with no provider, or for the served page, the object starts empty. The page begins at
// about:blank so that no real document loads before the handlers and guards are there.
Json WebviewInstance::pageParams(const Config& config, bool servedByProvider) {
  Json params = servedByProvider || !config.frameProvider ? Json::object()
                                                          : config.frameProvider->otherPageParams();
  params["url"] = "about:blank";
  return params;
}

// Two requests in a row: create the target, then attach to it with a flat session, whose messages
// travel over this same connection marked with the session id. `created` gets either the error of
// the step that failed or the target with its session. The lambdas hold the connection, so it
// lives until the replies are in.
void WebviewInstance::createPage(std::shared_ptr<DevToolsConnection> connection, Json params,
                                 PageCreated created) {
  connection->send(
      "Target.createTarget", std::move(params), {},
      [connection, created](base::Result<Json> target) {
        // Nothing exists in the browser yet, so there is nothing to clean up on this path.
        if (!target) return created(target.error());
        const std::string targetId = target->value("targetId", "");
        connection->send(
            "Target.attachToTarget", Json{{"targetId", targetId}, {"flatten", true}}, {},
            [connection, created, targetId](base::Result<Json> attached) {
              if (!attached) {
                // The target was created but nobody will own it: without this the page would stay
                // open in the browser with no view to close it.
                connection->send("Target.closeTarget", Json{{"targetId", targetId}});
                return created(attached.error());
              }
              created(CreatedPage{targetId, std::make_shared<DevToolsSession>(
                                                connection, attached->value("sessionId", ""))});
            });
      });
}

// Whether the provider serves this page is asked once, here, and carried along: the target's
// parameters and enginePopups_ must rest on the same answer. On failure done gets nullptr and the
// error for the UI.
void WebviewInstance::open(std::shared_ptr<DevToolsConnection> connection, Config config,
                           OpenDone done) {
  const bool served =
      config.frameProvider && config.frameProvider->canClaim();  // no view is served yet
  // Worked out before the call below, which moves config into its lambda; as an argument of that
  // call it might read a config already moved from.
  Json params = pageParams(config, served);
  createPage(connection, std::move(params),
             [connection, config = std::move(config), done,
              served](base::Result<CreatedPage> created) mutable {
               if (!created) return done(nullptr, resultForDevToolsError(created.error()));
               start(connection, std::move(config), std::move(*created), served, false, done);
             });
}

// The page exists and has a session, so createPage is skipped. It counts as not served by the
// provider (false), which leaves enginePopups_ off, and as opened by a page (true), which makes
// start() let it run after the guards.
void WebviewInstance::adopt(std::shared_ptr<DevToolsConnection> connection, Config config,
                            std::string targetId, std::shared_ptr<DevToolsSession> session,
                            OpenDone done) {
  start(std::move(connection), std::move(config),
        CreatedPage{std::move(targetId), std::move(session)}, false, true, std::move(done));
}

// Setup and guards are sent as two batches with one shared outcome, and done is called once for
// the pair. The reply callbacks hold the instance, which keeps it alive until they are finished
// although nobody else owns it yet.
void WebviewInstance::start(std::shared_ptr<DevToolsConnection> connection, Config config,
                            CreatedPage page, bool servedByProvider, bool openedByPage,
                            OpenDone done) {
  // A reference of its own, because close() resets view_.session and a failing part can call
  // close() while this session is still needed below.
  std::shared_ptr<DevToolsSession> session = page.session;
  std::shared_ptr<WebviewInstance> instance(
      new WebviewInstance(connection, std::move(config), std::move(page.targetId), session));
  // This and the subscription cannot move into the constructor: until a shared_ptr owns the
  // object, weak_from_this() is empty and the page handlers would find no instance.
  instance->view_.owner = instance;
  // Must be set before pageSetup() runs below, which reads it to build the isolated world's
  // script.
  instance->enginePopups_ = servedByProvider;
  // Handlers first, so that nothing the page does once enabled goes unseen.
  instance->subscribeToPage();
  // Both parts answered, the view is ready; a failed step ends it, once.
  struct Preparation {
    // Batches still to answer: setup and guards.
    int remaining = 2;
    // The first failure, which is the one reported.
    base::Status outcome;
    // Emptied when it is called, so an empty done also means the result is already out.
    OpenDone done;
  };
  auto preparation = std::make_shared<Preparation>(Preparation{2, {}, std::move(done)});
  auto partDone = [instance, preparation](base::Status part) {
    // A batch that answers after the other has failed ends here. For example, setup fails, the
    // view closes and done is used up; the guards' answer then finds done empty and changes
    // nothing.
    if (!preparation->done) return;
    if (!part && preparation->outcome.ok()) preparation->outcome = part;
    if (!preparation->outcome.ok()) {
      // A held page that is not let run would never answer the rest.
      instance->close();
      // The exchange empties done before the call, so a part that answers during the call is
      // stopped by the check above.
      return std::exchange(preparation->done, {})(
          nullptr, resultForDevToolsError(preparation->outcome.error()));
    }
    // With two batches the first success takes the count from 2 to 1 and waits; the second takes
    // it to 0 and goes on.
    if (--preparation->remaining > 0) return;
    // Has to come before the reply, since it registers the texture whose id the reply carries.
    instance->attachSurface();
    std::exchange(preparation->done, {})(
        instance,
        MethodResult::success(Value(messaging::Map{{"textureId", instance->view_.textureId}})));
  };
  sendAll(*session, instance->pageSetup(), partDone);
  // The browser holds a window's page until told, and answers the guards meanwhile (the setup's
  // replies may wait for the page: a window in a process of its own starts only then). The page
  // runs once they are in place, so that its first request already waits for the host.
  sendAll(*session, pageGuards(), [session, openedByPage, partDone](base::Status guarded) {
    // Sent before partDone and without waiting for the setup, whose replies may themselves depend
    // on the page running. If the guards failed the page is not released; partDone closes it
    // instead. A page made by open() is not held and needs no release.
    if (guarded && openedByPage) session->send("Runtime.runIfWaitingForDebugger");
    partDone(std::move(guarded));
  });
}

// The members are built in the order the header declares them, and many links reach parts that are
// built later: those of events_ use prompts_ and desktop_, for instance. They capture `this` and
// look the part up when called, so no part may call a link from its constructor. Moving a member
// in the header changes this order.
WebviewInstance::WebviewInstance(std::shared_ptr<DevToolsConnection> connection, Config config,
                                 std::string targetId, std::shared_ptr<DevToolsSession> session)
    : lifecycle_(PageLifecycle::Callbacks{
          [this](const char* browserState) {
            view_.emit(protocol::event::kBrowserStateChanged, std::string(browserState));
          },
          [this](const Value& arguments) { surface_.keepSize(arguments); }}),
      view_(std::move(config), lifecycle_),
      surface_(view_),
      events_(view_, PageEvents::Links{
                         [this](bool loading) { lifecycle_.pageLoading(loading); },
                         [this] { input_.probeCursor(); },
                         [this](const ExecutionContext& context, const std::string& payload) {
                           // Events of the page itself go on with the view's main session; the
                           // frames_ links below pass the frame's session instead, so that the
                           // question stays tied to the session it came from.
                           prompts_.onPermissionRequest(view_.session, context, payload);
                         },
                         [this](const std::string& text) { desktop_.onClipboardText(text); },
                         [this] { desktop_.onPagePrint(); },
                         [this](const std::string& url) { desktop_.onExternalLink(url); },
                         [this](bool held) {
                           surface_.holdFrames(ViewSurface::FrameHold::navigation, held);
                         },
                         [this](const std::string& what) { input_.focusReported({}, what); },
                     }),
      input_(view_, PageInput::Links{
                        [this]() -> InputSink& { return surface_.input(); },
                        [this](double factor) { surface_.setZoom(factor); },
                        [this]() -> std::optional<std::string> {
                          // The host's isolated world comes and goes with documents; while there
                          // is none the input part gets nullopt rather than a stale id.
                          const ExecutionContext* world = events_.hostWorld();
                          if (world == nullptr) return std::nullopt;
                          return world->uniqueId;
                        },
                        [this] {
                          // Gathered afresh at each call, because frames of other sites attach and
                          // detach while the page lives.
                          std::vector<std::string> ids;
                          for (const auto& frame : frames_.attached())
                            ids.push_back(frame.sessionId);
                          return ids;
                        },
                    }),
      prompts_(view_,
               [this] {
                 // A main frame without a web origin (data:, about:blank) is the app's own
                 // doing, never a page's: each document counts alone.
                 std::string origin = events_.documentWebOrigin();
                 // For example, two data: documents with loader ids A and B give "document A" and
                 // "document B", so what is counted for one does not carry over to the next, while
                 // pages of one web origin share a key.
                 return origin.empty() ? "document " + events_.documentLoaderId() : origin;
               }),
      desktop_(view_, DesktopBridge::Links{
                          [this] { return events_.hostWorld(); },
                          [this] { return events_.documentWebOrigin(); },
                          [this](InputOrder::Send send) {
                            // What the bridge sends takes its turn among the user's input as an
                            // edit, instead of going straight to the session and perhaps
                            // overtaking keys typed before it.
                            input_.inTurn(InputOrder::Way::Edit, std::move(send));
                          },
                      }),
      frames_(view_, FrameSessions::Links{
                         [this](const FrameSessions::Session& from, const Json& p) {
                           surface_.holdFrames(ViewSurface::FrameHold::dialog, true);
                           prompts_.onDialogOpening(from, p);
                         },
                         [this] {
                           surface_.holdFrames(ViewSurface::FrameHold::dialog, false);
                           prompts_.onDialogClosed();
                         },
                         [this](const FrameSessions::Session& from, const Json& p) {
                           prompts_.onFileChooserOpened(from, p);
                         },
                         [this](const FrameSessions::Session& from, const Json& p) {
                           prompts_.onRequestPaused(from, p);
                         },
                         [this](const FrameSessions::Session& from, const Json& p) {
                           prompts_.onAuthRequired(from, p);
                         },
                         [this](const FrameSessions::Session& from, const ExecutionContext& context,
                                const std::string& payload) {
                           prompts_.onPermissionRequest(from, context, payload);
                         },
                         [this](const std::string& url) { desktop_.onExternalLink(url); },
                         [this](const Json& p) { desktop_.onWindowOpen(p); },
                         [this](const FrameSessions::Attached& frame) {
                           accessibility_.frameAttached(frame);
                         },
                         [this](const std::string& sessionId, const Json& p) {
                           accessibility_.frameNavigated(sessionId, p);
                         },
                         [this](const std::string& sessionId) {
                           // Both parts keep state by session id, so both must hear that the
                           // session has gone.
                           accessibility_.frameGone(sessionId);
                           input_.frameGone(sessionId);
                         },
                         [this](const std::string& sessionId, const Json& p) {
                           accessibility_.frameDetached(sessionId, p);
                         },
                         [this](const std::string& sessionId, const std::string& what) {
                           input_.focusReported(sessionId, what);
                         },
                     }),
      guard_(view_, [this](const std::string& url) { desktop_.offerToDesktopBrowser(url); }),
      heartbeat_(view_, PageHeartbeat::Links{[this] { lifecycle_.pageResponsive(); },
                                             [this] { pageSilent(); }}) {
  // Filled in after the parts are built, so their constructors must not count on a session. The
  // surface is pointed at the session's input last, once that session is in place.
  view_.connection = std::move(connection);
  view_.targetId = std::move(targetId);
  view_.session = std::move(session);
  surface_.useSessionInput();
}

// Runs while the parts still exist, which their links need. After an earlier close() it does
// nothing.
WebviewInstance::~WebviewInstance() { close(); }

// Subscribes on the session view_ holds at this moment; a page with a new session has to be
// subscribed anew. The handler keeps a weak reference because the view owns the session: a strong
// one would be a cycle that keeps both alive. Handlers get the instance as an argument and need
// not capture it.
template <class Handler>
void WebviewInstance::onPage(const char* eventMethod, Handler handler) {
  view_.session->on(eventMethod, [weak = weak_from_this(), handler](const Json& params) {
    // The strong reference lasts for the whole handler, so the instance cannot be destroyed
    // halfway through an event, even if the handler causes the last other owner to let go.
    auto self = weak.lock();
    if (!self || self->lifecycle_.closed()) return;
    try {
      handler(*self, params);
    } catch (const Json::exception&) {
      // A field of an unexpected type: the event is of no use, the view carries on.
    }
  });
}

// Links the page session's events to the parts. Where several parts hear one event their order
// matters, since the later ones run after the earlier ones have updated their state.
void WebviewInstance::subscribeToPage() {
  using W = WebviewInstance;
  onPage("Page.frameNavigated", [](W& w, const Json& p) {
    w.events_.onFrameNavigated(p);
    w.accessibility_.onFrameNavigated(p);
    // Frames inside the page send this event too; the lifecycle is told just about a new main
    // document. A missing "frame" or "id" reads as an empty id instead of throwing.
    if (w.view_.isMainFrame(p.value("frame", Json::object()).value("id", ""))) {
      w.lifecycle_.documentCommitted();
    }
  });
  // The empty string stands for the page's own session; frames with sessions of their own report
  // through frames_ with their session id.
  onPage("Page.frameDetached",
         [](W& w, const Json& p) { w.accessibility_.frameDetached(std::string(), p); });
  onPage("Page.navigatedWithinDocument",
         [](W& w, const Json& p) { w.events_.onNavigatedWithinDocument(p); });
  onPage("Page.frameStartedNavigating",
         [](W& w, const Json& p) { w.events_.onFrameStartedNavigating(p); });
  onPage("Page.frameStartedLoading",
         [](W& w, const Json& p) { w.events_.onFrameStartedLoading(p); });
  onPage("Page.frameStoppedLoading",
         [](W& w, const Json& p) { w.events_.onFrameStoppedLoading(p); });
  onPage("Page.lifecycleEvent", [](W& w, const Json& p) { w.events_.onLifecycleEvent(p); });
  onPage("Network.requestWillBeSent",
         [](W& w, const Json& p) { w.events_.onRequestWillBeSent(p); });
  onPage("Network.responseReceived", [](W& w, const Json& p) { w.events_.onResponseReceived(p); });
  onPage("Network.loadingFailed", [](W& w, const Json& p) {
    // A request the guard itself stopped also ends as a failed load. It is reported as a stopped
    // navigation, so that it does not pass for a loading error.
    if (w.guard_.stopped(p.value("requestId", ""))) return w.events_.onNavigationStopped();
    w.events_.onLoadingFailed(p);
  });
  onPage("Security.visibleSecurityStateChanged",
         [](W& w, const Json& p) { w.events_.onSecurityStateChanged(p); });
  onPage("Runtime.executionContextCreated",
         [](W& w, const Json& p) { w.events_.onExecutionContextCreated(p); });
  onPage("Runtime.executionContextDestroyed",
         [](W& w, const Json& p) { w.events_.onExecutionContextDestroyed(p); });
  onPage("Runtime.executionContextsCleared",
         [](W& w, const Json&) { w.events_.onExecutionContextsCleared(); });
  onPage("Runtime.bindingCalled", [](W& w, const Json& p) { w.events_.onBindingCalled(p); });
  // The browser shows a page's dialog in its own window too, which with the display source would
  // be in the frames beside the app's: the page keeps its picture until the dialog is closed.
  onPage("Page.javascriptDialogOpening", [](W& w, const Json& p) {
    // The flag and the frame hold are set before the question goes out, so that both are true by
    // the time the UI can answer it. showsDialog() reads the flag.
    w.dialogOpen_ = true;
    w.surface_.holdFrames(ViewSurface::FrameHold::dialog, true);
    w.prompts_.onDialogOpening(w.view_.session, p);
  });
  onPage("Page.javascriptDialogClosed", [](W& w, const Json&) {
    w.dialogOpen_ = false;
    w.surface_.holdFrames(ViewSurface::FrameHold::dialog, false);
    w.prompts_.onDialogClosed();
  });
  onPage("Page.windowOpen", [](W& w, const Json& p) { w.desktop_.onWindowOpen(p); });
  onPage("Page.documentOpened", [](W& w, const Json& p) { w.events_.onDocumentOpened(p); });
  onPage("Page.fileChooserOpened",
         [](W& w, const Json& p) { w.prompts_.onFileChooserOpened(w.view_.session, p); });
  onPage("Fetch.requestPaused", [](W& w, const Json& p) {
    // The guard goes first: a request it does not let through reaches neither the page events nor
    // the prompts.
    if (!w.guard_.letThrough(p)) return;
    w.events_.onRequestPaused(p);
    w.prompts_.onRequestPaused(w.view_.session, p);
  });
  onPage("Fetch.authRequired",
         [](W& w, const Json& p) { w.prompts_.onAuthRequired(w.view_.session, p); });
  // These come from the auto-attach that pageGuards() asks for.
  onPage("Target.attachedToTarget", [](W& w, const Json& p) { w.frames_.onAttached(p); });
  onPage("Target.detachedFromTarget", [](W& w, const Json& p) { w.frames_.onDetached(p); });
}

// Builds the commands without sending them, from the view's binding names, its trusted origins and
// enginePopups_, so all three must be settled before the call.
std::vector<DevToolsCommand> WebviewInstance::pageSetup() const {
  const PageBindingNames& bindings = view_.bindings;
  // The buffer limits are 1 << 20 = 1048576 bytes in total and 1 << 18 = 262144 for one resource.
  // The title and focus bindings name the host's isolated world, so the page's own scripts do not
  // see them; the other bindings name no world. A page whose pop-ups are in the frames
  // (enginePopups_ true) passes false to the isolated script, which then leaves out its in-page
  // replacements.
  return {
      {"Page.enable", Json::object()},
      {"Page.setLifecycleEventsEnabled", Json{{"enabled", true}}},
      {"Runtime.enable", Json::object()},
      // Only the main document's failures are wanted; keep the browser's body buffers small.
      // Request bodies stay out of the events: 1 is the smallest limit (0 means none), and what
      // it does not cover the connection drops (host/devtools/request_bodies.h).
      {"Network.enable", Json{{"maxTotalBufferSize", 1 << 20},
                              {"maxResourceBufferSize", 1 << 18},
                              {"maxPostDataSize", 1}}},
      {"Security.enable", Json::object()},
      {"Runtime.addBinding", Json{{"name", bindings.message}}},
      {"Runtime.addBinding", Json{{"name", bindings.fullScreen}}},
      {"Runtime.addBinding", Json{{"name", bindings.permission}}},
      {"Runtime.addBinding", Json{{"name", bindings.clipboard}}},
      {"Runtime.addBinding", Json{{"name", bindings.print}}},
      {"Runtime.addBinding", Json{{"name", bindings.externalLink}}},
      {"Runtime.addBinding", Json{{"name", bindings.contextMenu}}},
      {"Runtime.addBinding",
       Json{{"name", bindings.title}, {"executionContextName", kHostWorldName}}},
      {"Runtime.addBinding",
       Json{{"name", bindings.focusReport}, {"executionContextName", kHostWorldName}}},
      {"Page.addScriptToEvaluateOnNewDocument",
       Json{{"source", mainWorldScript(bindings, view_.config.trustedOrigins)}}},
      {"Page.addScriptToEvaluateOnNewDocument",
       Json{{"source", isolatedWorldScript(bindings, !enginePopups_)},
            {"worldName", kHostWorldName}}},
      // Several pages share one headless browser; each must behave as the focused one (caret,
      // focus events, key input).
      {"Emulation.setFocusEmulationEnabled", Json{{"enabled", true}}},
      // File choosers, sign-in prompts: the UI's (page_prompts.h).
      {"Page.setInterceptFileChooserDialog", Json{{"enabled", true}}},
  };
}

// Kept apart from pageSetup() so that start() can wait for these alone before it releases a held
// page. They need nothing from the view, hence static.
std::vector<DevToolsCommand> WebviewInstance::pageGuards() {
  return {
      // Every request waits for the host: sign-in prompts, and the navigation guard.
      {"Fetch.enable", PagePrompts::authInterception()},
      // Frames of other sites are targets of their own, prepared as they appear.
      {"Target.setAutoAttach", FrameSessions::autoAttachParams()},
  };
}

std::vector<DevToolsCommand> WebviewInstance::pagePreparation() const {
  std::vector<DevToolsCommand> commands = pageSetup();
  // The temporary list lives until the loop ends, so its commands can be moved out one by one.
  for (DevToolsCommand& guard : pageGuards()) commands.push_back(std::move(guard));
  return commands;
}

// Called once both preparation batches have succeeded. The texture comes first because both
// channel names are formed from its id.
void WebviewInstance::attachSurface() {
  view_.textureId = view_.config.registry->registerTexture();
  surface_.start();

  // The channels belong to view_, so their handlers hold the instance weakly; a strong reference
  // would keep the view alive through its own channels.
  auto weak = weak_from_this();
  view_.instanceChannel.emplace(*view_.config.messenger,
                                protocol::instanceChannelName(view_.textureId));
  view_.instanceChannel->setMethodCallHandler([weak](messaging::MethodCall call, Respond respond) {
    auto self = weak.lock();
    // A call that arrives late is still answered, with an error, so the UI's side is not left
    // waiting for a reply.
    if (!self || self->lifecycle_.closed()) {
      respond(MethodResult::error(protocol::error_code::kBrowserClosed, "the web view is closed"));
      return;
    }
    self->handleCall(std::move(call), std::move(respond));
  });
  view_.eventChannel.emplace(*view_.config.messenger, protocol::eventChannelName(view_.textureId));
  view_.eventChannel->setStreamHandler(
      [weak](Value, std::shared_ptr<messaging::EventSink> sink) {
        if (auto self = weak.lock()) self->view_.events.listen(std::move(sink));
      },
      [weak](Value) {
        if (auto self = weak.lock()) self->view_.events.cancel();
      });
}

// The order matters: the UI is cut off first, then frames stop before their texture is
// unregistered, then open questions and waiting input are settled while the session is still
// there, and last the target is closed and the session released. It also serves a view that failed
// in preparation and has no texture or channels yet.
void WebviewInstance::close() {
  if (lifecycle_.closed()) return;
  // Read before lifecycle_.close() changes the state. A view that waits for a new page has lost
  // its old one, so there is no target to close.
  const bool pageInBrowser = !lifecycle_.needsPage();
  // Done before the teardown, so that a close() or page event set off by the steps below finds the
  // view closed and returns.
  lifecycle_.close();
  if (view_.instanceChannel) view_.instanceChannel->setMethodCallHandler({});
  if (view_.eventChannel) view_.eventChannel->setStreamHandler({});
  view_.events.cancel();
  surface_.closeFrames();
  // An id of 0 means attachSurface() did not run and nothing was registered.
  if (view_.textureId != 0) view_.config.registry->unregisterTexture(view_.textureId);
  prompts_.end();
  frames_.reset();
  // The drag is dropped before the waiting input is sent off, and both come before the target is
  // closed.
  input_.forgetDrag();
  input_.sendWaiting();
  if (pageInBrowser && !view_.connection->isClosed()) {
    view_.connection->send("Target.closeTarget", Json{{"targetId", view_.targetId}});
  }
  surface_.closeInput();
  // Last, because the steps above may still use the session.
  view_.session.reset();
}

// This event is handed in from outside rather than through onPage(), so it needs its own check for
// a closed view.
void WebviewInstance::onTargetInfoChanged(const Json& targetInfo) {
  if (lifecycle_.closed()) return;
  events_.onTargetInfoChanged(targetInfo);
}

// True means the page was asked, not that it is closed: the user may choose to stay. On false
// nothing was sent, and the caller has to close the view some other way.
bool WebviewInstance::closeAsUserAsked() {
  if (!lifecycle_.hasPage()) return false;
  // Runs the page's beforeunload handlers; the target goes once they let it.
  view_.session->send("Page.close");
  return true;
}

bool WebviewInstance::showsFrame(const std::string& frameId) const {
  return events_.showsFrame(frameId);
}

}  // namespace host
