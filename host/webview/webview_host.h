#pragma once

// The web view host: the far side of the channel protocol. It answers "initialize" on the
// control channel by opening a page in its browser (started on first use) and serves that
// web view's instance and event channels. When the browser or a page's renderer crashes or the
// browser hangs, it starts what is needed again and brings every view back in place, until
// failures come too often. All its work runs on the host runner.

#include <memory>
#include <string>
#include <vector>

#include "host/devtools/browser_process.h"
#include "host/frames/frame_provider.h"
#include "messaging/messenger.h"
#include "texture/texture_registry.h"

namespace host {

struct HostOptions {
  BrowserOptions browser;  // executable, profile, trustedSpki, extra args
  // Origins whose pages get the web-message interface (the portal origin).
  std::vector<std::string> trustedOrigins;
  // Other origins that belong to the portal (its identity provider, say): windows onto them open
  // as the app's own windows.
  std::vector<std::string> allowedOrigins;
  // Where finished downloads go; empty: $XDG_DOWNLOAD_DIR, else ~/Downloads.
  std::string downloadDirectory;
  // Where printouts (PDF) are written, private to the user (0700); empty: under
  // $XDG_RUNTIME_DIR, else under the user's cache folder.
  std::string printDirectory;
  // Crash recovery: every heartbeatIntervalMs the host asks the browser for its version; with no
  // answer for hangTimeoutMs it counts as hung, is killed and started again. An interval of 0
  // turns the heartbeat and the timed cookie refresh off.
  int heartbeatIntervalMs = 3000;
  int hangTimeoutMs = 10000;
  // On the same ticks each view (main or window) asks its page's renderer too; a page with no
  // answer for pageHangTimeoutMs is "unresponsive" (within interval + timeout of its hang:
  // 13 s), for the user to wait or reload, which replaces a main view's page and closes a
  // window. 0 turns it off.
  int pageHangTimeoutMs = 10000;
  // How often the in-memory copy of the browser's cookies is refreshed, besides after each load.
  int cookieRefreshMs = 30000;
  // Where a view's pixels come from when not from the screencast (frame_provider.h), e.g. the
  // private display of host/display; empty: every view uses the screencast.
  FrameProviderFactory frameProvider;
};

class WebviewHost {
 public:
  // Registers the control channel handler on `hostSide` (its runner is the host thread: all host
  // logic runs there, single-threaded; pass the same runner to the DevTools connection).
  WebviewHost(messaging::BinaryMessenger& hostSide,
              std::shared_ptr<messaging::TaskRunner> hostRunner, texture::TextureRegistry& registry,
              HostOptions options);
  // Closes every web view and ends the browser; safe to call from any thread but the host thread.
  ~WebviewHost();
  WebviewHost(const WebviewHost&) = delete;
  WebviewHost& operator=(const WebviewHost&) = delete;

  // The browser's process id, or -1 when none is running (for tests and diagnostics). Any thread.
  int browserPid() const;

 private:
  class Core;
  std::shared_ptr<Core> core_;
  messaging::BinaryMessenger* messenger_;
  std::shared_ptr<messaging::TaskRunner> runner_;
};

}  // namespace host
