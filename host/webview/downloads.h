#pragma once

// Downloads of every view. The browser saves each download under its id in a private staging
// folder; once complete, the file moves into the user's download folder under a safe name
// that never replaces an existing file. The UI hears of each download on the browser UI
// channel and may cancel it there. Lives on the host thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "host/devtools/connection.h"
#include "messaging/method_channel.h"

namespace host {

class Downloads : public std::enable_shared_from_this<Downloads> {
 public:
  struct Folders {
    std::string staging;   // private (0700); emptied at start
    std::string finished;  // where completed downloads go; created when first needed
  };
  // The texture id of the view showing a frame; 0 when no view does.
  using ViewOfFrame = std::function<std::int64_t(const std::string& frameId)>;

  static std::shared_ptr<Downloads> create(std::shared_ptr<messaging::MethodChannel> browserUi,
                                           Folders folders, ViewOfFrame viewOfFrame);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // A browser was started: downloads go to the staging folder and are reported. Downloads of a
  // browser before fail.
  void attach(std::shared_ptr<DevToolsConnection> connection);
  // The browser died: what it was downloading has failed.
  void browserGone();
  // Browser-level events (Browser.downloadWillBegin, Browser.downloadProgress).
  void onBrowserEvent(const std::string& method, const Json& params);
  // Cancels what is still running and removes staged files; the UI is not told.
  void shutdown();
  // The UI's "cancelDownload" on the browser UI channel.
  void onCancelDownload(const messaging::Value& arguments,
                        messaging::MethodChannel::ResultCallback respond);

 private:
  struct Download {
    std::string id;
    std::int64_t textureId = 0;
    std::string name;  // reserved in the download folder
    std::int64_t received = 0;
    std::int64_t total = 0;
    std::int64_t sentReceived = -1;
    std::chrono::steady_clock::time_point sentAt;
    bool cancelRequested = false;
  };

  Downloads(std::shared_ptr<messaging::MethodChannel> browserUi, Folders folders,
            ViewOfFrame viewOfFrame);
  void onWillBegin(const Json& params);
  void onProgress(const Json& params);
  void cancel(const std::string& id);
  void sendProgress(Download& download);
  void complete(Download& download, const std::string& browserPath);
  // Tells the UI, removes the staged file and forgets the download.
  void finish(std::string id, const char* state, const std::string& path,
              const std::string& message);
  std::string reserveName(const std::string& name);
  void removeStaged(const std::string& id) const;
  const std::string& downloadFolder();

  std::shared_ptr<messaging::MethodChannel> browserUi_;
  Folders folders_;
  ViewOfFrame viewOfFrame_;
  std::shared_ptr<DevToolsConnection> connection_;
  std::map<std::string, Download> active_;  // by the browser's id (guid)
  bool stagingReady_ = false;
  bool shutDown_ = false;
};

// Where completed downloads go when the options name no folder: $XDG_DOWNLOAD_DIR, else the
// one in ~/.config/user-dirs.dirs, else ~/Downloads.
std::string defaultDownloadDirectory();

// Moves `from` into `directory` as `name`, or the first numbered variant of it ("name (1).pdf")
// that is free and not in `taken`, without ever replacing a file: a hard link where the file
// systems allow it, else an exclusive copy. The final path.
base::Result<std::string> moveWithoutReplacing(const std::string& from,
                                               const std::string& directory,
                                               const std::string& name,
                                               const std::set<std::string>& taken);

}  // namespace host
