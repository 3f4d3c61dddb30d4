/*
 * Follows each browser download from its first event to one final report to the UI. A begin event
 * checks the id, reserves a file name and adds an entry to active_; progress events update that
 * entry, with throttled reports; completion moves the staged file into the download folder by hard
 * link or exclusive copy. Success, failure and cancel of an active download end in finish(), which
 * removes the staged files, drops the entry and tells the UI. shutdown() instead drops the entries
 * silently, and its flag keeps later events from using the released channel.
 */
#include "host/webview/downloads.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/devtools/profile_directory.h"
#include "host/webview/download_names.h"
#include "protocol/browser_ui_protocol.h"
#include "protocol/webview_protocol.h"

namespace host {

namespace ui = protocol::browser_ui;
using messaging::MethodResult;
using messaging::Value;

namespace {

// At most this many progress reports a second per download; the last one always goes.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Numbered names tried before giving up ("name (1)" ... ).
constexpr int kMaxNumberedNames = 10000;
// A page may start a download of a data: URL megabytes long; the UI only shows it.
constexpr std::size_t kMaxReportedUrl = 2048;

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/tmp";
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" in user-dirs.dirs; empty when absent or unusable.
std::string downloadDirFromUserDirs(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string file =
      (config && config[0] == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    // The key itself ends in a quote, so a line holding just the key would also end in one; the
    // size check turns it away.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // With home /home/u, "$HOME/Downloads" loses its first 5 characters and becomes
    // /home/u/Downloads. A value still not absolute is skipped, and the search goes on to later
    // lines.
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return {};
}

// Only ENOENT counts as free: a name that cannot be checked, say for lack of permission, is
// treated as used. lstat does not follow links, so a dangling symbolic link counts as existing
// too.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

base::Error fileError(std::string what) { return base::Error(base::ErrorCode::kSystem, what); }

// Creates missing levels from the top: for /home/u/Downloads it tries /home, /home/u, then the
// whole path once no further slash is found. The search starts at index 1 to pass over the root
// slash.
base::Status makeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      return fileError("cannot create " + prefix + ": " + std::strerror(errno));
    }
    if (slash == std::string::npos) break;
  }
  // EEXIST above may also mean a plain file of that name. stat follows symbolic links, so a link
  // to a folder is accepted.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fileError(path + " is not a folder");
  }
  return base::Status::success();
}

// Copies `from` to a new file `to`: true, or false when `to` exists. A partial copy is removed.
base::Result<bool> copyExclusive(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return fileError("cannot read the downloaded file: " + std::string(std::strerror(errno)));
  }
  struct stat info {};
  ::fstat(in, &info);
  // O_EXCL makes the check for an existing name and the creation one step, so no file can appear
  // in between and be overwritten. The mask keeps only the ordinary permission bits.
  const int out =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, info.st_mode & 0777);
  if (out < 0) {
    const int saved = errno;
    ::close(in);
    if (saved == EEXIST) return false;
    return fileError("cannot create " + to + ": " + std::strerror(saved));
  }
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write() may take less than asked: if 40000 of 65536 bytes go out, the next call starts at
    // offset 40000 with 25536 left.
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(out, buffer + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ok = false;
        break;
      }
      written += put;
    }
    if (!ok) break;
  }
  const int saved = errno;
  if (::close(out) != 0) ok = false;
  ::close(in);
  if (!ok) {
    ::unlink(to.c_str());
    return fileError("cannot write " + to + ": " + std::strerror(saved));
  }
  return true;
}

}  // namespace

std::string defaultDownloadDirectory() {
  if (const char* dir = std::getenv("XDG_DOWNLOAD_DIR"); dir && dir[0] == '/') return dir;
  const std::string home = homeDirectory();
  if (std::string fromUserDirs = downloadDirFromUserDirs(home); !fromUserDirs.empty()) {
    return fromUserDirs;
  }
  return home + "/Downloads";
}

// Each attempt claims a name by creating it, so a file that another program made a moment earlier
// just leads to the next number. With a.pdf on disk and "a (1).pdf" in `taken`, the file ends as
// "a (2).pdf". `from` is unlinked only once the target is complete, so a failure leaves it in
// place.
base::Result<std::string> moveWithoutReplacing(const std::string& from,
                                               const std::string& directory,
                                               const std::string& name,
                                               const std::set<std::string>& taken) {
  bool linkable = true;
  for (int n = 0; n < kMaxNumberedNames; ++n) {
    const std::string candidate = numberedName(name, n);
    if (taken.count(candidate) != 0) continue;
    const std::string target = directory + "/" + candidate;
    if (linkable) {
      // link() never replaces an existing name.
      if (::link(from.c_str(), target.c_str()) == 0) {
        ::unlink(from.c_str());
        return target;
      }
      if (errno == EEXIST) continue;
      // These errors say that the file cannot be hard-linked here, though a copy may still work.
      // Any other, such as a missing folder, ends the search, since a new number would not help.
      if (errno != EXDEV && errno != EPERM && errno != ENOTSUP && errno != EMLINK) {
        return fileError("cannot save " + target + ": " + std::strerror(errno));
      }
      linkable = false;  // another file system, or one without hard links
    }
    const base::Result<bool> copied = copyExclusive(from, target);
    if (!copied) return copied.error();
    if (*copied) {
      ::unlink(from.c_str());
      return target;
    }
  }
  return fileError("no free file name for " + name + " in " + directory);
}

std::shared_ptr<Downloads> Downloads::create(std::shared_ptr<messaging::MethodChannel> browserUi,
                                             Folders folders, ViewOfFrame viewOfFrame) {
  return std::shared_ptr<Downloads>(
      new Downloads(std::move(browserUi), std::move(folders), std::move(viewOfFrame)));
}

// Success means only that the request was well formed: cancel() ignores an unknown id, and the end
// of the download is reported separately by finish().
void Downloads::onCancelDownload(const Value& arguments,
                                 messaging::MethodChannel::ResultCallback respond) {
  const auto* map = arguments.getIf<messaging::Map>();
  const Value* id = map ? map->find("id") : nullptr;
  if (id == nullptr || !id->isString()) {
    return respond(MethodResult::error(protocol::error_code::kBadArguments,
                                       "cancelDownload takes {\"id\": text}"));
  }
  cancel(id->asString());
  respond(MethodResult::success());
}

Downloads::Downloads(std::shared_ptr<messaging::MethodChannel> browserUi, Folders folders,
                     ViewOfFrame viewOfFrame)
    : browserUi_(std::move(browserUi)),
      folders_(std::move(folders)),
      viewOfFrame_(std::move(viewOfFrame)) {}

Downloads::~Downloads() { shutdown(); }

// finish() erases the entry, so the loop takes the first one afresh each time instead of keeping
// an iterator.
void Downloads::browserGone() {
  while (!active_.empty()) {
    finish(active_.begin()->first, ui::download_state::kFailed, {}, "the browser went away");
  }
}

void Downloads::attach(std::shared_ptr<DevToolsConnection> connection) {
  if (shutDown_) return;
  // Downloads of an earlier browser would get no further events on the new connection, so they are
  // failed before it takes over.
  browserGone();
  connection_ = std::move(connection);
  if (!stagingReady_) {
    stagingReady_ = ensurePrivateDirectory(folders_.staging).ok();
    // Left from a run that ended before its downloads did.
    if (DIR* dir = stagingReady_ ? ::opendir(folders_.staging.c_str()) : nullptr) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") ::unlink((folders_.staging + "/" + name).c_str());
      }
      ::closedir(dir);
    }
  }
  // Without its folder the browser's own default would be used: refuse downloads instead.
  connection_->send("Browser.setDownloadBehavior", stagingReady_
                                                       ? Json{{"behavior", "allowAndName"},
                                                              {"downloadPath", folders_.staging},
                                                              {"eventsEnabled", true}}
                                                       : Json{{"behavior", "deny"}});
}

// The flag goes up first so that later events and attach() do nothing once the channel is
// released. A second call, as from the destructor, finds nothing left to release.
void Downloads::shutdown() {
  shutDown_ = true;
  for (auto& [id, download] : active_) {
    if (connection_ && !connection_->isClosed()) {
      connection_->send("Browser.cancelDownload", Json{{"guid", id}});
    }
    removeStaged(id);
  }
  active_.clear();
  if (browserUi_) browserUi_->setMethodCallHandler({});
  browserUi_.reset();
  connection_.reset();
}

void Downloads::onBrowserEvent(const std::string& method, const Json& params) {
  if (shutDown_) return;

  if (method == "Browser.downloadWillBegin") {
    onWillBegin(params);
  } else if (method == "Browser.downloadProgress") {
    onProgress(params);
  }
}

// The name is reserved before the entry joins active_, so the download does not collide with
// itself. A repeated id is ignored and the running entry stays untouched.
void Downloads::onWillBegin(const Json& params) {
  const std::string id = params.value("guid", "");
  // The id names the staged file: anything but a plain name would point elsewhere.
  if (id.empty() || id.find('/') != std::string::npos || id == "." || id == ".." ||
      active_.count(id) != 0) {
    return;
  }
  Download download;
  download.id = id;
  download.textureId = viewOfFrame_(params.value("frameId", ""));
  download.name = reserveName(safeDownloadName(params.value("suggestedFilename", "")));
  std::string url = params.value("url", "");
  if (url.size() > kMaxReportedUrl) url.resize(kMaxReportedUrl);
  const Download& added = active_.emplace(id, std::move(download)).first->second;
  browserUi_->invokeMethod(ui::method::kDownloadStarted,
                           Value(messaging::Map{{"textureId", added.textureId},
                                                {"id", id},
                                                {"fileName", added.name},
                                                {"url", url},
                                                {"totalBytes", std::int64_t{0}}}));
}

void Downloads::onProgress(const Json& params) {
  const std::string guid = params.value("guid", "");
  const auto found = active_.find(guid);
  if (found == active_.end()) {
    // A download cancelled by the user ends when the browser answers the cancel; its partial
    // file can still be written after that, until the browser reports the cancel itself.
    if (!guid.empty() && params.value("state", "") == "canceled") removeStaged(guid);
    return;
  }
  Download& download = found->second;
  download.received = std::max<std::int64_t>(0, params.value("receivedBytes", std::int64_t{0}));
  download.total = std::max<std::int64_t>(0, params.value("totalBytes", std::int64_t{0}));
  const std::string state = params.value("state", "");
  if (state == "completed") {
    // complete() ends in finish(), which erases the entry: `download` must not be used after it.
    complete(download, params.value("filePath", ""));
  } else if (state == "canceled") {
    // The browser says "canceled" for an interrupted transfer too.
    if (download.cancelRequested) {
      finish(download.id, ui::download_state::kCanceled, {}, {});
    } else {
      finish(download.id, ui::download_state::kFailed, {}, "the download was interrupted");
    }
  } else if (std::chrono::steady_clock::now() - download.sentAt >= kProgressInterval) {
    // A report held back by the interval is not queued: a later event carries newer counts, or
    // complete() sends the last ones.
    sendProgress(download);
  }
}

void Downloads::sendProgress(Download& download) {
  download.sentAt = std::chrono::steady_clock::now();
  download.sentReceived = download.received;
  browserUi_->invokeMethod(ui::method::kDownloadProgress,
                           Value(messaging::Map{{"id", download.id},
                                                {"receivedBytes", download.received},
                                                {"totalBytes", download.total}}));
}

void Downloads::complete(Download& download, const std::string& browserPath) {
  // sentReceived starts at -1, so even an empty download (received 0) gets a progress report
  // before it ends. Without this step the throttle could leave the UI at, say, 90 of 100 bytes.
  if (download.sentReceived != download.received) sendProgress(download);
  // The browser names the file after the id in the staging folder; a path elsewhere is not
  // ours to move.
  const std::string staged = folders_.staging + "/" + download.id;
  if (!browserPath.empty() && browserPath != staged) {
    return finish(download.id, ui::download_state::kFailed, {},
                  "the browser saved the download elsewhere");
  }
  const std::string& folder = downloadFolder();
  if (const base::Status made = makeDirectories(folder); !made) {
    return finish(download.id, ui::download_state::kFailed, {}, made.error().message);
  }
  // The download's own name stays out of the set; otherwise its reservation would block it and the
  // file would get a needless number.
  std::set<std::string> taken;
  for (const auto& [id, other] : active_) {
    if (id != download.id) taken.insert(other.name);
  }
  const base::Result<std::string> path = moveWithoutReplacing(staged, folder, download.name, taken);
  if (!path) return finish(download.id, ui::download_state::kFailed, {}, path.error().message);
  finish(download.id, ui::download_state::kCompleted, *path, {});
}

// Setting the flag before sending lets onProgress() tell the user's cancel from an interrupted
// transfer. The end can come from the browser's event or from the answer to this command:
// whichever is first erases the entry and the other finds none, so the UI is told once. The answer
// is not inspected, so a failed command also ends the download.
void Downloads::cancel(const std::string& id) {
  const auto found = active_.find(id);
  if (found == active_.end() || found->second.cancelRequested || !connection_) return;
  found->second.cancelRequested = true;
  connection_->send("Browser.cancelDownload", Json{{"guid", id}}, {},
                    [weak = weak_from_this(), id](base::Result<Json>) {
                      // The browser may not report a cancel of a download that had not started
                      // writing; the download ends here either way.
                      auto self = weak.lock();
                      if (self && self->active_.count(id) != 0) {
                        self->finish(id, ui::download_state::kCanceled, {}, {});
                      }
                    });
}

void Downloads::finish(std::string id, const char* state, const std::string& path,
                       const std::string& message) {
  // `id` is a copy: callers pass the download's own, which dies with it.
  removeStaged(id);
  // Erasing frees the reserved name and makes later progress events for this id miss. The caller's
  // Download is gone from here on.
  active_.erase(id);
  browserUi_->invokeMethod(
      ui::method::kDownloadFinished,
      Value(messaging::Map{{"id", id}, {"state", state}, {"path", path}, {"message", message}}));
}

// Picks the first number neither held by an active download nor present on disk. No file is
// created, so another program can still take the name; moveWithoutReplacing() therefore searches
// again at the end. If every candidate is used, the plain name is returned and that later search
// decides.
std::string Downloads::reserveName(const std::string& name) {
  const std::string& folder = downloadFolder();
  for (int n = 0; n < kMaxNumberedNames; ++n) {
    const std::string candidate = numberedName(name, n);
    bool reserved = false;
    for (const auto& [id, download] : active_) reserved = reserved || download.name == candidate;
    if (!reserved && !exists(folder + "/" + candidate)) return candidate;
  }
  return name;
}

// The staged file and anything the browser kept beside it (a partial ".crdownload").
void Downloads::removeStaged(const std::string& id) const {
  DIR* dir = ::opendir(folders_.staging.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(id, 0) == 0) ::unlink((folders_.staging + "/" + name).c_str());
  }
  ::closedir(dir);
}

// The default is looked up at first use and kept, so later changes to the environment have no
// effect on it.
const std::string& Downloads::downloadFolder() {
  if (folders_.finished.empty()) folders_.finished = defaultDownloadDirectory();
  return folders_.finished;
}

}  // namespace host
