#pragma once

// Drives a WebviewHost through the channel protocol the way the UI side does: an in-process
// messenger with a runner per side, MethodChannel calls and an EventListener per view.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/thread_task_runner.h"
#include "host/webview/webview_host.h"
#include "messaging/event_channel.h"
#include "messaging/method_channel.h"
#include "protocol/webview_protocol.h"
#include "texture/texture_registry.h"

namespace webview_test {

using Json = nlohmann::json;
using messaging::List;
using messaging::Map;
using messaging::MethodResult;
using messaging::Value;
namespace event = protocol::event;
namespace method = protocol::method;

inline constexpr std::chrono::milliseconds kWait{15000};

// A profile directory of its own, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Events of one view as they arrive, for waiting on.
class EventLog {
 public:
  void add(Value event);
  // The first event from position `from` on whose type matches and that `accept` takes.
  std::optional<Value> waitFor(const std::string& type,
                               const std::function<bool(const Value& value)>& accept = {},
                               std::size_t from = 0, std::chrono::milliseconds timeout = kWait);
  // The first web message from `from` on whose JSON `accept` takes.
  std::optional<Json> waitForMessage(const std::function<bool(const Json& message)>& accept,
                                     std::size_t from = 0,
                                     std::chrono::milliseconds timeout = kWait);
  std::size_t size() const;
  std::vector<Value> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Value> events_;
};

struct PermissionQuestions {
  std::mutex mutex;
  std::vector<Value> asked;
};

// One web view as the UI side sees it.
class View {
 public:
  View(messaging::BinaryMessenger& ui, std::int64_t textureId);
  ~View();

  std::int64_t textureId() const { return textureId_; }
  EventLog& events() { return *events_; }
  // The permission questions the host asked so far (each answered with null).
  std::vector<Value> askedPermissions() const;

  MethodResult call(const std::string& method, Value arguments = {});
  std::future<MethodResult> callLater(const std::string& method, Value arguments = {});
  // Calls and expects success; returns whether it succeeded (the failure is reported).
  bool ok(const std::string& method, Value arguments = {});

  // Navigates and waits for the load to complete (loading state 2 after the call).
  bool load(const std::string& url);
  void moveTo(double x, double y);
  void click(double x, double y, int button = 1);
  // Types printable ASCII text, one key down/up per character.
  void type(const std::string& text);
  // A named key ("Tab", "Enter", "ArrowLeft", ...) or a letter, with modifiers.
  void press(const std::string& key, int modifiers = 0);
  // A key whose press closes the view's window: its release may find the view gone.
  void pressToClose(const std::string& key);
  // As click and type, but as the UI sends input: without waiting for the answers, which come
  // in these futures, in the order of the calls.
  void clickWithoutWaiting(double x, double y, std::vector<std::future<MethodResult>>& answers);
  void typeWithoutWaiting(const std::string& text, std::vector<std::future<MethodResult>>& answers);

 private:
  std::int64_t textureId_;
  messaging::MethodChannel channel_;
  std::shared_ptr<EventLog> events_;
  std::shared_ptr<PermissionQuestions> questions_;
  messaging::EventListener listener_;
};

// A host with its own UI and host runners, texture registry and temporary profile.
class HostHarness {
 public:
  explicit HostHarness(host::HostOptions options);
  ~HostHarness();

  MethodResult initialize();
  // initialize, then a View on its texture; nullptr (and a test failure) if it failed.
  std::unique_ptr<View> openView();
  void destroyHost();  // from this (non-host) thread, as the app does

  host::WebviewHost* webviewHost() { return host_.get(); }
  texture::TextureRegistry& registry() { return registry_; }
  messaging::BinaryMessenger& ui() { return messenger_->ui(); }
  const std::string& profileDir() const { return profile_.path(); }

 private:
  TempDir profile_;
  std::shared_ptr<base::ThreadTaskRunner> uiRunner_;
  std::shared_ptr<base::ThreadTaskRunner> hostRunner_;
  std::unique_ptr<messaging::InProcessMessenger> messenger_;
  texture::TextureRegistry registry_;
  std::unique_ptr<host::WebviewHost> host_;
};

// Host options for tests: the system's chromium, a given profile, the given trusted origins.
host::HostOptions testHostOptions(std::vector<std::string> trustedOrigins,
                                  std::vector<std::string> trustedSpki = {});

// Processes whose command line contains `needle` (e.g. a profile directory).
std::vector<int> processesWithArgument(const std::string& needle);

std::string describe(const MethodResult& result);

}  // namespace webview_test
