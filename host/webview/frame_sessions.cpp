/*
 * Keeps one DevTools session for each attached iframe target and passes its events on through the
 * links. onAttached() stores the frame, subscribes to its events, sends the preparation and then
 * lets the frame run. The preparation asks for the same attachment one level down, so nested
 * frames arrive through onAttached() too, with the enclosing session as their parent. Contexts
 * recorded from runtime events let onBindingCalled() tell the page's calls from those of the
 * host's own world. Detaching a frame drops its whole subtree.
 */
#include "host/webview/frame_sessions.h"

#include "host/webview/page_prompts.h"
#include "protocol/webview_protocol.h"

namespace host {

FrameSessions::FrameSessions(ViewContext& view, Links links)
    : view_(view), links_(std::move(links)) {}

// Each iframe target starts paused, so that the preparation is in place before its scripts run;
// flatten puts its session on the same connection, told apart by session id. The filter's first
// matching entry decides: iframes are let through, the rest is excluded.
Json FrameSessions::autoAttachParams() {
  return Json{{"autoAttach", true},
              {"waitForDebuggerOnStart", true},
              {"flatten", true},
              {"filter", Json::array({Json{{"type", "iframe"}, {"exclude", false}},
                                      Json{{"exclude", true}}})}};
}

std::vector<DevToolsCommand> FrameSessions::preparation() const {
  const PageBindingNames& bindings = view_.bindings;
  // What the page's preparation gives every document, less what only the main frame has (web
  // messages, full screen, the title, the isolated world's helpers but its focus report). The
  // scripts' bindings stay in place so that the frame's copy and print() are refused, not left
  // to the browser.
  return {
      {"Page.enable", Json::object()},
      {"Runtime.enable", Json::object()},
      {"Runtime.addBinding", Json{{"name", bindings.permission}}},
      {"Runtime.addBinding", Json{{"name", bindings.clipboard}}},
      {"Runtime.addBinding", Json{{"name", bindings.print}}},
      {"Runtime.addBinding", Json{{"name", bindings.externalLink}}},
      {"Runtime.addBinding", Json{{"name", bindings.contextMenu}}},
      {"Runtime.addBinding",
       Json{{"name", bindings.focusReport}, {"executionContextName", kHostWorldName}}},
      {"Page.addScriptToEvaluateOnNewDocument",
       Json{{"source", mainWorldScript(bindings, view_.config.trustedOrigins)}}},
      {"Page.addScriptToEvaluateOnNewDocument",
       Json{{"source", frameWorldScript(bindings)}, {"worldName", kHostWorldName}}},
      {"Page.setInterceptFileChooserDialog", Json{{"enabled", true}}},
      {"Fetch.enable", PagePrompts::authInterception()},
      {"Target.setAutoAttach", autoAttachParams()},
  };
}

void FrameSessions::onAttached(const Json& params, const std::string& parent) {
  const Json& info = params.value("targetInfo", Json::object());
  const std::string sessionId = params.value("sessionId", "");
  if (sessionId.empty() || !view_.connection) return;
  auto session = std::make_shared<DevToolsSession>(view_.connection, sessionId);
  if (info.value("type", "") != "iframe") {
    // Not asked for; never left waiting.
    session->send("Runtime.runIfWaitingForDebugger");
    return;
  }
  const std::string frameId = info.value("targetId", "");
  const std::string parentFrameId = info.value("parentFrameId", "");
  frames_[sessionId] = Frame{session, {}, frameId, parent, parentFrameId};
  // The frame must be stored first, as on() looks it up with at(), which throws for an unknown id.
  // Subscribing before the preparation is sent means that the contexts Runtime.enable reports are
  // not missed.
  subscribe(sessionId);
  if (links_.frameAttached) {
    links_.frameAttached(Attached{sessionId, session, frameId, parent, parentFrameId});
  }
  // The frame runs once prepared; a failed step (the frame went meanwhile) changes nothing.
  sendAll(*session, preparation(),
          [session](base::Status) { session->send("Runtime.runIfWaitingForDebugger"); });
}

void FrameSessions::onDetached(const Json& params) {
  const std::string sessionId = params.value("sessionId", "");
  if (!frames_.contains(sessionId)) return;
  // The frames within it went with it; their own detaching would come on its session.
  std::vector<std::string> going{sessionId};
  // The list grows while it is walked, hence the index. With B inside A and C inside B, a detached
  // A gives A, then A B, then A B C. Erasing waits until the walk over frames_ is done.
  for (std::size_t i = 0; i < going.size(); ++i) {
    for (const auto& [id, frame] : frames_) {
      if (frame.parent == going[i]) going.push_back(id);
    }
  }
  for (const std::string& id : going) frames_.erase(id);
  // Called once, with the detached session's id; the sessions of nested frames are not reported
  // one by one.
  if (links_.frameGone) links_.frameGone(sessionId);
}

void FrameSessions::reset() { frames_.clear(); }

std::vector<FrameSessions::Attached> FrameSessions::attached() const {
  std::vector<Attached> frames;
  for (const auto& [sessionId, frame] : frames_) {
    frames.push_back(
        Attached{sessionId, frame.session, frame.frameId, frame.parent, frame.parentFrameId});
  }
  return frames;
}

// Guards every handler in one place: an event is dropped if this object is gone, the view closed
// or the frame already removed. The frame is looked up again at each event rather than captured,
// because detaching may have erased it.
template <class Handler>
void FrameSessions::on(const std::string& sessionId, const char* eventMethod, Handler handler) {
  frames_.at(sessionId).session->on(
      eventMethod, [weak = view_.weakRef(this), sessionId, handler](const Json& params) {
        auto self = weak.lock();
        if (!self || self->view_.lifecycle.closed()) return;
        const auto frame = self->frames_.find(sessionId);
        if (frame == self->frames_.end()) return;
        try {
          handler(*self, frame->second, params);
        } catch (const Json::exception&) {
          // A field of an unexpected type: nothing to act on.
        }
      });
}

void FrameSessions::subscribe(const std::string& sessionId) {
  using F = FrameSessions;
  // Contexts are kept by id because a binding call names only the context id. isDefault marks the
  // page's own world, and the name identifies an isolated one.
  on(sessionId, "Runtime.executionContextCreated", [](F&, Frame& frame, const Json& p) {
    const Json& context = p.value("context", Json::object());
    const Json& aux = context.value("auxData", Json::object());
    frame.contexts[context.value("id", 0)] = ExecutionContext{
        aux.value("frameId", ""), context.value("origin", ""), context.value("uniqueId", ""),
        aux.value("isDefault", false), context.value("name", "")};
  });
  on(sessionId, "Runtime.executionContextDestroyed", [](F&, Frame& frame, const Json& p) {
    frame.contexts.erase(p.value("executionContextId", 0));
  });
  on(sessionId, "Runtime.executionContextsCleared",
     [](F&, Frame& frame, const Json&) { frame.contexts.clear(); });
  on(sessionId, "Runtime.bindingCalled",
     [sessionId](F& f, Frame& frame, const Json& p) { f.onBindingCalled(sessionId, frame, p); });
  // This link and those for the file chooser, new windows, requests and authentication are called
  // unchecked, so they must be set; the navigation, detach and gone links may be empty.
  on(sessionId, "Page.javascriptDialogOpening",
     [](F& f, Frame& frame, const Json& p) { f.links_.dialogOpening(frame.session, p); });
  on(sessionId, "Page.javascriptDialogClosed",
     [](F& f, Frame&, const Json&) { f.links_.dialogClosed(); });
  on(sessionId, "Page.fileChooserOpened",
     [](F& f, Frame& frame, const Json& p) { f.links_.fileChooserOpened(frame.session, p); });
  on(sessionId, "Page.windowOpen", [](F& f, Frame&, const Json& p) { f.links_.windowOpen(p); });
  on(sessionId, "Fetch.requestPaused",
     [](F& f, Frame& frame, const Json& p) { f.links_.requestPaused(frame.session, p); });
  on(sessionId, "Fetch.authRequired",
     [](F& f, Frame& frame, const Json& p) { f.links_.authRequired(frame.session, p); });
  on(sessionId, "Page.frameNavigated", [sessionId](F& f, Frame&, const Json& p) {
    if (f.links_.frameNavigated) f.links_.frameNavigated(sessionId, p);
  });
  on(sessionId, "Page.frameDetached", [sessionId](F& f, Frame&, const Json& p) {
    if (f.links_.frameDetached) f.links_.frameDetached(sessionId, p);
  });
  // A crash leaves the frame in frames_ until its detach event, so the gone link can be called
  // twice for one session.
  on(sessionId, "Inspector.targetCrashed", [sessionId](F& f, Frame&, const Json&) {
    if (f.links_.frameGone) f.links_.frameGone(sessionId);
  });
  on(sessionId, "Target.attachedToTarget",
     [sessionId](F& f, Frame&, const Json& p) { f.onAttached(p, sessionId); });
  on(sessionId, "Target.detachedFromTarget", [](F& f, Frame&, const Json& p) { f.onDetached(p); });
}

void FrameSessions::onBindingCalled(const std::string& sessionId, Frame& frame,
                                    const Json& params) {
  const auto context = frame.contexts.find(params.value("executionContextId", 0));
  // A call from a context not on record, for instance one already destroyed, is dropped, since its
  // world is unknown.
  if (context == frame.contexts.end()) return;
  const std::string name = params.value("name", "");
  // Outside the page's main world only the host world's focus report counts. The same name called
  // from the main world matches no branch below and is ignored.
  if (!context->second.isMainWorld) {
    if (context->second.worldName == kHostWorldName && name == view_.bindings.focusReport &&
        links_.focusReported) {
      links_.focusReported(sessionId, params.value("payload", ""));
    }
    return;
  }
  const std::string payload = params.value("payload", "");
  // Copying and print() are the main frame's alone: a frame's calls end here.
  if (name == view_.bindings.permission) {
    links_.permissionRequested(frame.session, context->second, payload);
  } else if (name == view_.bindings.externalLink) {
    links_.externalLinkClicked(payload);
  } else if (name == view_.bindings.contextMenu) {
    view_.emit(protocol::event::kContextMenuRequested, messaging::Value());
  }
}

}  // namespace host
