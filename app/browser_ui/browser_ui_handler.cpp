/*
 * Turns the host's method calls on one channel into typed requests for a DialogLayer and an
 * optional WindowLayer, and turns their answers back into channel results. A call's arguments are
 * read and checked before the layer is asked, so a malformed call has no effect on it. Calls that
 * wait for the user move their respond callback into a PendingReply, shared with the callback the
 * layer gets; the other calls are answered before handle() returns. In the other direction the
 * layers call cancelDownload() and closeWindow(), which send a method to the host.
 */
#include "app/browser_ui/browser_ui_handler.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "protocol/browser_ui_protocol.h"

namespace portal::browser_ui {

namespace proto = protocol::browser_ui;
using messaging::List;
using messaging::Map;
using messaging::MethodResult;
using messaging::Value;

// One host call's answer: given at most once; a reply dropped unanswered (by the layer, or by
// this handler going away) answers the call's cancel value.
class BrowserUiHandler::PendingReply {
 public:
  // The cancel value is stored with the reply because it differs by call: false for an external
  // link, an empty list for a file chooser.
  PendingReply(messaging::MethodChannel::ResultCallback respond, Value cancelAnswer)
      : respond_(std::move(respond)), cancelAnswer_(std::move(cancelAnswer)) {}
  // Runs when the last callback that shares the reply is destroyed, so a layer that drops its
  // callback unused still answers the host. After an answer it does nothing.
  ~PendingReply() { cancel(); }
  // A copy would carry the same callback and could answer the call a second time.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(MethodResult result) {
    messaging::MethodChannel::ResultCallback respond;
    {
      // Under the lock the callback is swapped for nullptr, so of several answers, even from
      // different threads, the first gets it and the rest find nothing. The lock is released
      // before the callback runs, so code it reaches may call answer() again without a deadlock.
      std::lock_guard lock(mutex_);
      respond = std::exchange(respond_, nullptr);
    }
    if (respond) respond(std::move(result));
  }
  void cancel() { answer(MethodResult::success(cancelAnswer_)); }

 private:
  std::mutex mutex_;
  messaging::MethodChannel::ResultCallback respond_;
  Value cancelAnswer_;
};

namespace {

constexpr const char* kBadArguments = "bad-arguments";
// Far beyond any screen, small enough that window arithmetic cannot overflow.
constexpr std::int64_t kMaxPixels = 1'000'000;

// A type of its own, so that handle() can tell a malformed call from a failure inside a layer.
class BadArguments : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Typed reads of a call's argument map; any mismatch is the caller's fault. Extra keys are
// ignored.
class Arguments {
 public:
  // Keeps a pointer into the value instead of a copy, so the value must outlive this object.
  explicit Arguments(const Value& value) {
    if (!value.isMap()) throw BadArguments("the arguments must be a map");
    map_ = &value.asMap();
  }

  // A missing key and a value of another kind both throw, so the returned reference has the kind
  // asked for and the typed reads below need no check of their own.
  const Value& required(const char* key, Value::Kind kind) const {
    const Value* value = map_->find(key);
    if (!value) throw BadArguments(std::string("missing \"") + key + "\"");
    if (value->kind() != kind) {
      throw BadArguments(std::string("\"") + key + "\" must be " +
                         std::string(messaging::kindName(kind)));
    }
    return *value;
  }
  std::string text(const char* key) const { return required(key, Value::Kind::String).asString(); }
  bool boolean(const char* key) const { return required(key, Value::Kind::Bool).asBool(); }
  std::int64_t integer(const char* key) const { return required(key, Value::Kind::Int).asInt(); }
  // Zero passes, since a totalBytes of 0 stands for an unknown size; -1 throws.
  std::int64_t count(const char* key) const {
    const std::int64_t value = integer(key);
    if (value < 0) throw BadArguments(std::string("\"") + key + "\" must not be negative");
    return value;
  }
  // An absent key gives an empty string, but a key that is present must hold a string: null or a
  // number still throws.
  std::string optionalText(const char* key) const {
    return map_->contains(key) ? text(key) : std::string();
  }
  // An int or null; a missing key counts as null. Pages may ask for anything, so a value far off
  // any screen is brought within reach (the window layer fits it to the screen).
  std::optional<int> optionalPixels(const char* key) const {
    const Value* value = map_->find(key);
    if (!value || value->isNull()) return std::nullopt;
    // The clamp comes before the cast because an int64 may not fit an int: 5,000,000 becomes
    // 1,000,000 and -5,000,000 becomes -1,000,000. A value that is neither null nor an integer
    // throws in integer().
    return static_cast<int>(std::clamp(integer(key), -kMaxPixels, kMaxPixels));
  }
  std::vector<std::string> textList(const char* key) const {
    std::vector<std::string> out;
    // One item that is not a string refuses the whole list; an empty list is accepted and gives an
    // empty vector.
    for (const Value& item : required(key, Value::Kind::List).asList()) {
      if (!item.isString()) throw BadArguments(std::string("\"") + key + "\" must hold text");
      out.push_back(item.asString());
    }
    return out;
  }

 private:
  const Map* map_ = nullptr;
};

// An unknown name throws instead of falling back to Alert, so the host gets an error and no dialog
// opens.
ScriptDialogType dialogType(const std::string& name) {
  if (name == proto::dialog_type::kAlert) return ScriptDialogType::Alert;
  if (name == proto::dialog_type::kConfirm) return ScriptDialogType::Confirm;
  if (name == proto::dialog_type::kPrompt) return ScriptDialogType::Prompt;
  if (name == proto::dialog_type::kBeforeUnload) return ScriptDialogType::BeforeUnload;
  throw BadArguments("unknown dialog type \"" + name + "\"");
}

// An unknown name throws before the layer hears of the end, so the download's row keeps the state
// it had.
DownloadState downloadState(const std::string& name) {
  if (name == proto::download_state::kCompleted) return DownloadState::Completed;
  if (name == proto::download_state::kCanceled) return DownloadState::Canceled;
  if (name == proto::download_state::kFailed) return DownloadState::Failed;
  throw BadArguments("unknown download state \"" + name + "\"");
}

// Also builds the cancel answer: a default ScriptDialogAnswer gives accept false, an empty
// promptText and suppress false.
Value scriptDialogValue(const ScriptDialogAnswer& answer) {
  return Map{
      {"accept", answer.accept}, {"promptText", answer.promptText}, {"suppress", answer.suppress}};
}

// Only web addresses go to the desktop's browser, and mail addresses to its mail program: never
// file:, javascript:, data: or a scheme some local program registered.
std::optional<std::string> outsideUrl(const std::string& text) {
  // Strict mode rejects malformed text, where QUrl's tolerant mode would repair it and let a
  // changed URL through the checks below.
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const bool web =
      (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
      !url.host().isEmpty();
  // A mail URL has no host; its address is the path, so a bare "mailto:" is refused.
  const bool mail = url.scheme() == QLatin1String("mailto") && !url.path().isEmpty();
  if (!web && !mail) return std::nullopt;
  // The parsed URL is written out again, percent-encoded, so the layer gets the form that was
  // checked and not the raw text.
  return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

// The hooks given to the channel and the layers hold a bare this, so the destructor has to take
// each of them back.
BrowserUiHandler::BrowserUiHandler(messaging::BinaryMessenger& uiSide, DialogLayer& layer,
                                   WindowLayer* windows)
    : channel_(uiSide, proto::kChannelName), layer_(layer), windows_(windows) {
  layer_.setDownloadCanceller([this](const std::string& id) { cancelDownload(id); });
  if (windows_) windows_->setWindowCloser([this](std::int64_t id) { closeWindow(id); });
  channel_.setMethodCallHandler(
      [this](messaging::MethodCall call, messaging::MethodChannel::ResultCallback respond) {
        handle(std::move(call), std::move(respond));
      });
}

BrowserUiHandler::~BrowserUiHandler() {
  // The hooks go first, so that no new call comes in while the open ones are cancelled. Callbacks
  // that a layer still holds own their PendingReply and not this handler: when one is called
  // later, its reply is already spent and nothing happens.
  channel_.setMethodCallHandler({});
  layer_.setDownloadCanceller({});
  if (windows_) windows_->setWindowCloser({});
  for (const auto& weak : pending_) {
    if (auto reply = weak.lock()) reply->cancel();
  }
}

// Asks the host and changes nothing here; the download ends for the layer when the host's
// download-finished call arrives.
void BrowserUiHandler::cancelDownload(const std::string& id) {
  channel_.invokeMethod(proto::method::kCancelDownload, Map{{"id", id}});
}

void BrowserUiHandler::closeWindow(std::int64_t textureId) {
  channel_.invokeMethod(proto::method::kCloseWindow, Map{{"textureId", textureId}});
}

std::shared_ptr<BrowserUiHandler::PendingReply> BrowserUiHandler::track(
    messaging::MethodChannel::ResultCallback respond, Value cancelAnswer) {
  // Replies that were answered and released leave expired entries, and clearing them here keeps
  // the list from growing with each dialog. The entries are weak because a strong one would keep a
  // reply alive after the layer dropped its callback, and the cancel answer would not be sent.
  std::erase_if(pending_, [](const auto& weak) { return weak.expired(); });
  auto reply = std::make_shared<PendingReply>(std::move(respond), std::move(cancelAnswer));
  pending_.push_back(reply);
  return reply;
}

void BrowserUiHandler::handle(messaging::MethodCall call,
                              messaging::MethodChannel::ResultCallback respond) {
  namespace method = proto::method;
  const std::string& name = call.method;
  try {
    // Built inside the try and before the method is looked up, so arguments that are not a map
    // give bad-arguments even for an unknown method. Both args and name refer into call, which
    // lives until handle() returns.
    const Arguments args(call.arguments);
    if (name == method::kScriptDialog) {
      ScriptDialogRequest request;
      request.textureId = args.integer("textureId");
      request.type = dialogType(args.text("type"));
      request.message = args.text("message");
      // The key is looked at for prompts alone; with the other types it is ignored, even when it
      // holds something other than text.
      request.defaultPrompt = request.type == ScriptDialogType::Prompt
                                  ? args.optionalText("defaultPrompt")
                                  : std::string();
      request.url = args.text("url");
      request.offerSuppression = args.boolean("offerSuppression");
      // Comes after the last argument is read: until respond is moved away, a bad argument can
      // still be answered in the catch below. The dialog calls that follow keep the same order.
      auto reply = track(std::move(respond), scriptDialogValue({}));
      layer_.showScriptDialog(std::move(request), [reply](ScriptDialogAnswer answer) {
        reply->answer(MethodResult::success(scriptDialogValue(answer)));
      });
    } else if (name == method::kChooseFiles) {
      FileChooserRequest request;
      request.textureId = args.integer("textureId");
      request.multiple = args.boolean("multiple");
      request.accept = args.textList("accept");
      auto reply = track(std::move(respond), List{});
      layer_.chooseFiles(std::move(request), [reply](std::vector<std::string> paths) {
        List list;
        for (auto& path : paths) list.emplace_back(std::move(path));
        reply->answer(MethodResult::success(std::move(list)));
      });
    } else if (name == method::kAuthenticate) {
      AuthRequest request;
      request.textureId = args.integer("textureId");
      request.url = args.text("url");
      request.origin = args.text("origin");
      request.scheme = args.text("scheme");
      request.realm = args.text("realm");
      request.isProxy = args.boolean("isProxy");
      request.offerSuppression = args.boolean("offerSuppression");
      auto reply = track(std::move(respond), Value());
      layer_.authenticate(std::move(request), [reply](SignInAnswer answer) {
        // With neither part set the user cancelled, and the reply's cancel value says so. Suppress
        // alone is still sent, as a map without username and password.
        if (!answer.credentials && !answer.suppress) return reply->cancel();
        Map value;
        if (answer.suppress) value.set("suppress", true);
        if (answer.credentials) {
          value.set("username", std::move(answer.credentials->username));
          value.set("password", std::move(answer.credentials->password));
        }
        reply->answer(MethodResult::success(std::move(value)));
      });
    } else if (name == method::kOpenExternal) {
      OpenExternalRequest request;
      request.textureId = args.integer("textureId");
      const std::optional<std::string> url = outsideUrl(args.text("url"));
      // A refused URL is answered with false, just as when the user declines, and no dialog opens.
      if (!url) return respond(MethodResult::success(false));
      request.url = *url;
      auto reply = track(std::move(respond), false);
      layer_.openExternal(std::move(request),
                          [reply](bool opened) { reply->answer(MethodResult::success(opened)); });
    } else if (name == method::kDownloadStarted) {
      DownloadStart download;
      download.textureId = args.integer("textureId");
      download.id = args.text("id");
      download.fileName = args.text("fileName");
      download.url = args.text("url");
      download.totalBytes = args.count("totalBytes");
      // The layer runs before the answer, so if it throws, respond is still set and the host gets
      // ui-error instead of success.
      layer_.downloadStarted(std::move(download));
      respond(MethodResult::success());
    } else if (name == method::kDownloadProgress) {
      DownloadProgress progress;
      progress.id = args.text("id");
      progress.receivedBytes = args.count("receivedBytes");
      progress.totalBytes = args.count("totalBytes");
      layer_.downloadProgress(std::move(progress));
      respond(MethodResult::success());
    } else if (name == method::kDownloadFinished) {
      DownloadEnd end;
      end.id = args.text("id");
      end.state = downloadState(args.text("state"));
      end.path = args.text("path");
      end.message = args.text("message");
      layer_.downloadFinished(std::move(end));
      respond(MethodResult::success());
    } else if (name == method::kClipboardWrite) {
      // Read for the check alone: without an integer textureId the call is refused before the
      // clipboard is touched.
      args.integer("textureId");
      layer_.writeClipboard(args.text("text"));
      respond(MethodResult::success());
    } else if (name == method::kOpenPrintout) {
      args.integer("textureId");
      if (layer_.openPrintout(args.text("path"))) {
        respond(MethodResult::success());
      } else {
        // A refusal is an error result here, not a false value as for an external link.
        respond(MethodResult::error("not-opened", "the printout could not be opened"));
      }
    } else if (windows_ && name == method::kWindowOpened) {
      WindowRequest request;
      request.textureId = args.integer("textureId");
      request.openerTextureId = args.integer("openerTextureId");
      request.url = args.text("url");
      request.width = args.optionalPixels("width");
      request.height = args.optionalPixels("height");
      request.left = args.optionalPixels("left");
      request.top = args.optionalPixels("top");
      windows_->windowOpened(std::move(request));
      respond(MethodResult::success());
    } else if (windows_ && name == method::kWindowClosed) {
      windows_->windowClosed(args.integer("textureId"));
      respond(MethodResult::success());
    } else {
      // Reached by unknown names, and by the two window calls when there is no window layer.
      respond(MethodResult::notImplemented());
    }
  } catch (const BadArguments& error) {
    // For a dialog call this error is its cancel answer: the page does not wait.
    if (respond) respond(MethodResult::error(kBadArguments, name + ": " + error.what()));
  } catch (const std::exception& error) {
    // BadArguments is a std::exception as well, so its handler has to stand before this one. What
    // arrives here is a failure in a layer or in the conversion.
    if (respond) respond(MethodResult::error("ui-error", name + ": " + error.what()));
  }
}

}  // namespace portal::browser_ui
