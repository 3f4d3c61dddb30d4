/*
 * Runs a WebviewHost inside the test process and drives it as the app's UI would, through
 * messages. HostHarness owns the two task runners, the messenger between them and the host;
 * openView initializes the host and wraps the texture id it answers with in a View. A View sends
 * method calls and blocks on futures for the replies, while events arrive on their own and gather
 * in an EventLog that tests wait on. Take the log's size before an action and pass it as the start
 * of the wait, so that older events do not match.
 */
#include "host_harness.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "protocol/webview_protocol.h"
#include "test_frame_source.h"

namespace webview_test {

TempDir::TempDir() {
  char pattern[] = "/tmp/webview-host-test-XXXXXX";
  path_ = mkdtemp(pattern);
}

TempDir::~TempDir() {
  // The overload with an error code keeps the destructor from throwing when something in the
  // folder cannot be removed.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void EventLog::add(Value event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Notifying after the lock is released lets a woken waiter take it at once.
  changed_.notify_all();
}

// Returns the value of the first matching event at or after index "from", or nothing on timeout.
// Events already logged count too, so a match that came before the call returns at once. "accept"
// runs while the log is locked and must not call the log itself.
std::optional<Value> EventLog::waitFor(const std::string& type,
                                       const std::function<bool(const Value&)>& accept,
                                       std::size_t from, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<Value> found;
  changed_.wait_for(lock, timeout, [&] {
    // Each wake-up scans again from "from", not from where the last scan stopped, so "accept" may
    // see the same event several times.
    for (std::size_t i = from; i < events_.size(); ++i) {
      const auto* map = events_[i].getIf<messaging::Map>();
      if (map == nullptr) continue;
      const Value* eventType = map->find("type");
      const Value* value = map->find("value");
      if (eventType == nullptr || value == nullptr || *eventType != Value(type)) continue;
      if (!accept || accept(*value)) {
        found = *value;
        return true;
      }
    }
    return false;
  });
  return found;
}

// Builds on waitFor: the predicate also carries the parsed message out, so the text is not parsed
// a second time. Messages that are not strings or not JSON are passed over.
std::optional<Json> EventLog::waitForMessage(const std::function<bool(const Json&)>& accept,
                                             std::size_t from, std::chrono::milliseconds timeout) {
  std::optional<Json> message;
  waitFor(
      protocol::event::kWebMessageReceived,
      [&](const Value& value) {
        if (!value.isString()) return false;
        // The last argument turns exceptions off; bad JSON comes back as a discarded value
        // instead.
        Json parsed = Json::parse(value.asString(), nullptr, false);
        if (parsed.is_discarded() || !accept(parsed)) return false;
        message = std::move(parsed);
        return true;
      },
      from, timeout);
  return message;
}

std::size_t EventLog::size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

std::vector<Value> EventLog::snapshot() const {
  std::lock_guard lock(mutex_);
  return events_;
}

View::View(messaging::BinaryMessenger& ui, std::int64_t textureId)
    : textureId_(textureId),
      channel_(ui, protocol::instanceChannelName(textureId)),
      events_(std::make_shared<EventLog>()),
      questions_(std::make_shared<PermissionQuestions>()),
      listener_(ui, protocol::eventChannelName(textureId)) {
  // Both callbacks capture the shared state, not the View, so one that is still running when the
  // View goes has valid data to write to.
  channel_.setMethodCallHandler(
      [questions = questions_](messaging::MethodCall call,
                               messaging::MethodChannel::ResultCallback respond) {
        if (call.method != protocol::method::kPermissionRequested) {
          return respond(MethodResult::notImplemented());
        }
        {
          // The question is recorded before the reply goes out, so whoever sees the effect of the
          // reply also finds the question in askedPermissions. The block frees the lock before
          // responding.
          std::lock_guard lock(questions->mutex);
          questions->asked.push_back(call.arguments);
        }
        respond(MethodResult::success());  // null: the host's default
      });
  listener_.listen([events = events_](MethodResult event) {
    if (event.kind == MethodResult::Kind::Success) events->add(std::move(event.value));
  });
}

View::~View() { channel_.setMethodCallHandler({}); }

std::vector<Value> View::askedPermissions() const {
  std::lock_guard lock(questions_->mutex);
  return questions_->asked;
}

// Sends the call and returns at once. The callback shares ownership of the promise, so a reply
// that comes after the caller gave up still has a place to go.
std::future<MethodResult> View::callLater(const std::string& method, Value arguments) {
  auto promise = std::make_shared<std::promise<MethodResult>>();
  auto future = promise->get_future();
  channel_.invokeMethod(method, std::move(arguments),
                        [promise](MethodResult result) { promise->set_value(std::move(result)); });
  return future;
}

// A missing reply becomes an ordinary error result after kWait, so a hung host fails the test
// instead of blocking it.
MethodResult View::call(const std::string& method, Value arguments) {
  auto future = callLater(method, std::move(arguments));
  if (future.wait_for(kWait) != std::future_status::ready) {
    return MethodResult::error("test-timeout", method + " got no reply");
  }
  return future.get();
}

// For methods that answer with null: a success that carries a value counts as a failure too. The
// failure is recorded but the test goes on, so callers that depend on it must check the result.
bool View::ok(const std::string& method, Value arguments) {
  const MethodResult result = call(method, std::move(arguments));
  const bool succeeded = result.kind == MethodResult::Kind::Success && result.value.isNull();
  EXPECT_TRUE(succeeded) << method << ": " << describe(result);
  return succeeded;
}

bool View::load(const std::string& url) {
  // Taken before the call, because the completion may arrive ahead of the reply; starting here
  // also leaves out the completion of an earlier load.
  const std::size_t mark = events_->size();
  if (!ok(protocol::method::kLoadUrl, url)) return false;
  const bool loaded = events_
                          ->waitFor(
                              protocol::event::kLoadingStateChanged,
                              [](const Value& v) { return v == Value(2); }, mark)
                          .has_value();
  EXPECT_TRUE(loaded) << "no load completion for " << url;
  // Keys that come before the new document has been presented on a display are dropped too;
  // on a busy machine that takes a while.
  if (displaySourceRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return loaded;
}

void View::moveTo(double x, double y) {
  ok(protocol::method::kSetCursorPos, messaging::List{x, y});
}

void View::click(double x, double y, int button) {
  // On a display the browser drops input that comes before the new document has been
  // presented (a real user is never that quick): let it be presented first.
  if (displaySourceRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // The button messages carry no position, so the cursor has to be moved first.
  moveTo(x, y);
  ok(protocol::method::kSetPointerButton, messaging::Map{{"button", button}, {"isDown", true}});
  ok(protocol::method::kSetPointerButton, messaging::Map{{"button", button}, {"isDown", false}});
}

namespace {

struct KeyDescription {
  std::string key, code, text;
  int keyCode = 0;
};

// What a desktop toolkit reports: control characters as the text of Tab, Enter, Backspace,
// Delete, Escape and Ctrl+letter, which the host must not type.
KeyDescription describeKey(const std::string& key, int modifiers) {
  static const std::map<std::string, std::pair<int, std::string>> named{
      {"Tab", {9, "\t"}},       {"Enter", {13, "\r"}},    {"Backspace", {8, "\b"}},
      {"Delete", {46, "\x7f"}}, {"Escape", {27, "\x1b"}}, {"ArrowLeft", {37, ""}},
      {"ArrowRight", {39, ""}}, {"ArrowUp", {38, ""}},    {"ArrowDown", {40, ""}},
      {"Home", {36, ""}},       {"End", {35, ""}},        {"Shift", {16, ""}},
      {"Control", {17, ""}},    {"ContextMenu", {93, ""}}};
  KeyDescription d;
  d.key = key;
  if (auto it = named.find(key); it != named.end()) {
    // "code" names the physical key, so Shift and Control need a side; for the other keys in the
    // table it equals the name.
    d.code = key == "Shift" ? "ShiftLeft" : key == "Control" ? "ControlLeft" : key;
    d.keyCode = it->second.first;
    d.text = it->second.second;
    return d;
  }
  // A key outside the table is described by its first character alone, so named keys have to be
  // listed above. An empty key is treated as a space.
  const char c = key.empty() ? ' ' : key[0];
  if (std::isalpha(static_cast<unsigned char>(c))) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    d.code = std::string("Key") + upper;
    // The key code is the capital's character code whatever the case: "a" and "A" both give 65.
    d.keyCode = upper;
    // Ctrl+letter gives the control character: for "c", 'C' is 67 and '@' is 64, so the text is
    // character 3.
    d.text = (modifiers & protocol::kModifierControl)
                 ? std::string(1, static_cast<char>(upper - '@'))
                 : key;
  } else if (std::isdigit(static_cast<unsigned char>(c))) {
    d.code = std::string("Digit") + c;
    d.keyCode = c;
    d.text = key;
  } else if (c == ' ') {
    d.code = "Space";
    d.keyCode = 32;
    d.text = " ";
  } else {
    // Punctuation keeps an empty code and key code 0; only its key and text are told.
    d.text = key;
  }
  return d;
}

Value keyEvent(const char* type, const KeyDescription& d, int modifiers) {
  return Value(messaging::Map{{"type", type},
                              {"key", d.key},
                              {"code", d.code},
                              {"text", d.text},
                              {"modifiers", modifiers},
                              {"autoRepeat", false},
                              {"keyCode", d.keyCode}});
}

}  // namespace

// Modifiers travel as flags on both events; no separate key event is sent for Shift or Control.
// Each event waits for its reply before the next goes out.
void View::press(const std::string& key, int modifiers) {
  const KeyDescription d = describeKey(key, modifiers);
  ok(protocol::method::kKeyEvent, keyEvent(protocol::key_type::kKeyDown, d, modifiers));
  ok(protocol::method::kKeyEvent, keyEvent(protocol::key_type::kKeyUp, d, modifiers));
}

void View::pressToClose(const std::string& key) {
  const KeyDescription d = describeKey(key, 0);
  ok(protocol::method::kKeyEvent, keyEvent(protocol::key_type::kKeyDown, d, 0));
  // Uses call, not ok, because the key-down may already have closed the view and the key-up may
  // then fail or get no answer.
  call(protocol::method::kKeyEvent, keyEvent(protocol::key_type::kKeyUp, d, 0));
}

void View::type(const std::string& text) {
  for (char c : text) {
    // Only capital letters get the Shift flag; a character such as "!" is sent without it.
    const bool upper = std::isupper(static_cast<unsigned char>(c));
    press(std::string(1, c), upper ? protocol::kModifierShift : 0);
  }
}

// Queues the move, press and release without waiting in between, so the host gets input faster
// than it answers. The futures are appended in sending order for the caller to wait on.
void View::clickWithoutWaiting(double x, double y,
                               std::vector<std::future<MethodResult>>& answers) {
  answers.push_back(callLater(protocol::method::kSetCursorPos, messaging::List{x, y}));
  for (const bool down : {true, false}) {
    answers.push_back(callLater(protocol::method::kSetPointerButton,
                                messaging::Map{{"button", 1}, {"isDown", down}}));
  }
}

void View::typeWithoutWaiting(const std::string& text,
                              std::vector<std::future<MethodResult>>& answers) {
  for (char c : text) {
    const int modifiers =
        std::isupper(static_cast<unsigned char>(c)) ? protocol::kModifierShift : 0;
    const KeyDescription d = describeKey(std::string(1, c), modifiers);
    // Down and up are queued per character, so the order on the channel is the same as with type.
    for (const char* type : {protocol::key_type::kKeyDown, protocol::key_type::kKeyUp}) {
      answers.push_back(callLater(protocol::method::kKeyEvent, keyEvent(type, d, modifiers)));
    }
  }
}

HostHarness::HostHarness(host::HostOptions options)
    : uiRunner_(std::make_shared<base::ThreadTaskRunner>()),
      hostRunner_(std::make_shared<base::ThreadTaskRunner>()),
      messenger_(std::make_unique<messaging::InProcessMessenger>(uiRunner_, hostRunner_)) {
  // Must come before the options are moved into the host. A test that sets its own profile folder
  // keeps it, for example to start a second host on the same profile.
  if (options.browser.profileDir.empty()) options.browser.profileDir = profile_.path();
  host_ = std::make_unique<host::WebviewHost>(messenger_->host(), hostRunner_, registry_,
                                              std::move(options));
}

HostHarness::~HostHarness() {
  // The host was given the messenger's host side, so it has to go before the messenger does.
  destroyHost();
  messenger_.reset();
}

// Tests may call this early to look at what remains after the host; the destructor's second call
// then finds no host to reset.
void HostHarness::destroyHost() {
  host_.reset();
  // The host returns at once; the app's exit waits for its processes to be gone, as here.
  host::waitForDroppedBrowsers();
}

MethodResult HostHarness::initialize() {
  messaging::MethodChannel control(messenger_->ui(), protocol::kBaseChannelName);
  auto promise = std::make_shared<std::promise<MethodResult>>();
  auto future = promise->get_future();
  control.invokeMethod(protocol::method::kInitialize, Value(),
                       [promise](MethodResult result) { promise->set_value(std::move(result)); });
  // Has its own limit of 60 seconds in place of kWait, which the calls on a View use.
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return MethodResult::error("test-timeout", "initialize got no reply");
  }
  return future.get();
}

// Each call sends initialize again and opens a View on the id in the reply. Without an integer id
// it records a failure and returns null, so callers must check before use.
std::unique_ptr<View> HostHarness::openView() {
  const MethodResult result = initialize();
  const Value* id = result.value.isMap() ? result.value.asMap().find("textureId") : nullptr;
  EXPECT_TRUE(result.kind == MethodResult::Kind::Success && id != nullptr && id->isInt())
      << describe(result);
  if (id == nullptr || !id->isInt()) return nullptr;
  return std::make_unique<View>(messenger_->ui(), id->asInt());
}

host::HostOptions testHostOptions(std::vector<std::string> trustedOrigins,
                                  std::vector<std::string> trustedSpki) {
  host::HostOptions options;
  options.browser.trustedSpki = std::move(trustedSpki);
  options.trustedOrigins = std::move(trustedOrigins);
  // Applied last, so that it works on options that already hold the trust settings.
  applyRequestedFrameSource(options);
  return options;
}

// Searches the command line of each process except this one. Arguments there are separated by zero
// bytes, so text that spans two arguments with a space between them is not found.
std::vector<int> processesWithArgument(const std::string& needle) {
  std::vector<int> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    // Entries that are not process folders, such as "meminfo", give 0 here and are skipped.
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    // A process that ended since the folder was listed reads as empty text, which is no error.
    std::ifstream cmdline("/proc/" + std::string(entry->d_name) + "/cmdline");
    std::stringstream contents;
    contents << cmdline.rdbuf();
    if (contents.str().find(needle) != std::string::npos) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

std::string describe(const MethodResult& result) {
  switch (result.kind) {
    case MethodResult::Kind::Success:
      return "success " + result.value.toString();
    case MethodResult::Kind::Error:
      return "error " + result.errorCode + ": " + result.errorMessage.value_or("");
    case MethodResult::Kind::NotImplemented:
      // Leaves the switch for the return below, which also covers a kind outside the enum's named
      // values.
      break;
  }
  return "not implemented";
}

}  // namespace webview_test
