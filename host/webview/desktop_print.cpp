// Printing: the page as a PDF, opened by the UI in the desktop's viewer.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/devtools/profile_directory.h"
#include "host/frames/base64.h"
#include "host/webview/browser_ui_replies.h"
#include "host/webview/desktop_bridge.h"
#include "host/webview/devtools_calls.h"
#include "host/webview/printouts.h"
#include "protocol/browser_ui_protocol.h"
#include "protocol/webview_protocol.h"

namespace host {

using messaging::MethodResult;
using messaging::Value;

namespace {

// Prefix and suffix also decide which files the cleanup functions may delete; after a change here,
// printouts under the former names would stay on disk.
constexpr const char* kPrintoutPrefix = "printout-";
constexpr const char* kPrintoutSuffix = ".pdf";
constexpr const char* kPrintAgainQuestion = "This page is printing again. Open another printout?";

// The first usable source wins: XDG_CACHE_HOME if it is an absolute path, then HOME if it is not
// empty, then the home directory of the user database, and /tmp as the last resort.
std::string cacheDirectory() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') return cache;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache";
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) {
    return std::string(entry->pw_dir) + "/.cache";
  }
  return "/tmp";
}

// Both cleanup functions delete only what passes this test, so it has to accept the names
// writePrintout creates. Something must stand between prefix and suffix: "printout-.pdf" is
// refused, "printout-a1B2c3.pdf" accepted. The size test comes first because it keeps the
// subtraction below from wrapping around.
bool isPrintoutName(const std::string& name) {
  const std::string prefix = kPrintoutPrefix;
  const std::string suffix = kPrintoutSuffix;
  return name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string defaultPrintDirectory() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    return std::string(runtime) + "/tavrin-portal/printouts";
  }
  return cacheDirectory() + "/tavrin-portal/printouts";
}

// Deletes every printout in the directory and leaves other files alone. A directory that cannot be
// opened, such as one not created yet, counts as having nothing to remove.
void removeOldPrintouts(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Deleting relative to the open directory keeps the loop in the directory it is reading, even
    // if the path is renamed meanwhile.
    if (isPrintoutName(name)) ::unlinkat(::dirfd(dir), name.c_str(), 0);
  }
  ::closedir(dir);
}

// Trims the directory to its `count` most recently written printouts; files with other names are
// neither counted nor removed.
void keepNewestPrintouts(const std::string& directory, std::size_t count) {
  namespace fs = std::filesystem;
  std::vector<std::pair<fs::file_time_type, fs::path>> printouts;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    if (!entry.is_regular_file(error) || !isPrintoutName(entry.path().filename().string())) {
      continue;
    }
    printouts.emplace_back(entry.last_write_time(error), entry.path());
  }
  if (printouts.size() <= count) return;
  // Newest first, so that everything from index `count` on is surplus: with a count of 3 and five
  // printouts, indexes 3 and 4 go.
  std::sort(printouts.begin(), printouts.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = count; i < printouts.size(); ++i) fs::remove(printouts[i].second, error);
}

// Gives the path of a completely written file or an error; a partly written file is removed before
// the error is returned.
base::Result<std::string> writePrintout(const std::string& directory,
                                        const std::vector<std::uint8_t>& pdf) {
  if (const base::Status made = ensurePrivateDirectory(directory); !made) return made.error();
  // mkstemps replaces the six X's in place, so `path` holds the real name afterwards. It needs the
  // suffix length, 4 for ".pdf", to find them.
  std::string path = directory + "/" + kPrintoutPrefix + "XXXXXX" + kPrintoutSuffix;
  // A new file of a fresh name, mode 0600.
  const int fd = ::mkstemps(path.data(), static_cast<int>(std::strlen(kPrintoutSuffix)));
  if (fd < 0) {
    return base::Error(base::ErrorCode::kSystem,
                       "cannot create a printout in " + directory + ": " + std::strerror(errno));
  }
  ::fchmod(fd, 0600);
  std::size_t written = 0;
  // write may take fewer bytes than offered, so each round continues after those already written,
  // and a call interrupted by a signal is repeated.
  while (written < pdf.size()) {
    const ssize_t put = ::write(fd, pdf.data() + written, pdf.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    written += static_cast<std::size_t>(put);
  }
  // Kept before close and unlink, which may change errno, so that a failed write is reported with
  // its own reason.
  const int saved = errno;
  if (::close(fd) != 0 || written != pdf.size()) {
    ::unlink(path.c_str());
    return base::Error(base::ErrorCode::kSystem,
                       "cannot write " + path + ": " + std::strerror(saved));
  }
  return path;
}

void DesktopBridge::print(Respond respond) { printToPdf(std::move(respond), false); }

// A page that prints again and again gets one printout at a time, each for a press of the user's
// and, within a minute of the last, only if the user agrees.
void DesktopBridge::onPagePrint() {
  // A request during a running printout or an open question is dropped, not queued.
  if (pagePrintBusy_ || view_.lifecycle.needsPage() || !view_.config.browserUi) return;
  const auto now = UserInput::Clock::now();
  // Asked before the interval is looked at, so a print that only leads to the question needs a
  // press too.
  if (!userStartedPrint(now)) {
    if (!printRefusalReported_) {
      std::fprintf(stderr, "tavrin-portal: a page printed without the user's click or key\n");
      printRefusalReported_ = true;
    }
    return;
  }
  // A print with a press behind it re-arms the message, so a run of refusals logs one line.
  printRefusalReported_ = false;
  // With the last print at 10:00:00, one at 10:00:40 asks first, and one at 10:01:00 goes straight
  // through.
  if (lastPagePrint_ && now - *lastPagePrint_ < kPagePrintInterval) {
    askBeforePagePrint(now);
  } else {
    printForPage(now);
  }
}

// The opener's press is tried only when this view has none. The opener is held weakly and may be
// gone, which counts as no press.
bool DesktopBridge::userStartedPrint(UserInput::Clock::time_point now) {
  if (view_.userInput->takePress(now)) return true;
  const std::shared_ptr<UserInput> opener = view_.config.openerInput.lock();
  return opener && opener->takePress(now);
}

// Stays busy until the UI has answered the request to open the printout. printToPdf reports
// failures through the same callback, so a failed printout clears the flag as well.
void DesktopBridge::printForPage(UserInput::Clock::time_point now) {
  pagePrintBusy_ = true;
  lastPagePrint_ = now;
  printToPdf(
      [weak = view_.weakRef(this)](const MethodResult&) {
        if (auto self = weak.lock()) self->pagePrintBusy_ = false;
      },
      true);
}

void DesktopBridge::askBeforePagePrint(UserInput::Clock::time_point now) {
  namespace browser_ui = protocol::browser_ui;
  // Set before asking, so that further window.print() calls cannot stack up questions.
  pagePrintBusy_ = true;
  lastPagePrint_ = now;
  view_.config.browserUi->invokeMethod(
      browser_ui::method::kScriptDialog,
      Value(messaging::Map{{"textureId", view_.textureId},
                           {"type", browser_ui::dialog_type::kConfirm},
                           {"message", kPrintAgainQuestion},
                           {"url", links_.documentWebOrigin()},
                           {"offerSuppression", false}}),
      [weak = view_.weakRef(this)](MethodResult reply) {
        auto self = weak.lock();
        if (!self || self->view_.lifecycle.closed()) return;
        self->pagePrintBusy_ = false;
        // However long the user took, the page waits a minute from the answer.
        const auto answered = UserInput::Clock::now();
        self->lastPagePrint_ = answered;
        // A refusal has restarted the interval too: after a "no" at 3:00, a print at 3:30 asks
        // again. On acceptance printForPage sets the busy flag anew.
        if (!dialogAnswerFrom(reply, browser_ui::dialog_type::kConfirm).accept ||
            self->view_.lifecycle.needsPage()) {
          return;
        }
        self->printForPage(answered);
      });
}

// Takes the PDF from the browser as base64, decodes it, writes it to the print directory and
// passes the path to the UI. Each way out of the reply handler must run `done`, since the page's
// busy flag or the UI's reply depends on it.
void DesktopBridge::printToPdf(std::function<void(MethodResult)> done, bool untilOpened) {
  // The page's own @page size and margins, backgrounds as shown.
  view_.session->send(
      "Page.printToPDF", Json{{"printBackground", true}, {"preferCSSPageSize", true}},
      [weak = view_.weakRef(this), done, untilOpened](base::Result<Json> result) {
        if (!result) return done(resultForDevToolsError(result.error()));
        auto self = weak.lock();
        if (!self || self->view_.lifecycle.closed()) {
          return done(
              MethodResult::error(protocol::error_code::kBrowserClosed, "the web view is closed"));
        }
        std::vector<std::uint8_t> pdf;
        const auto data = result->find("data");
        if (data == result->end() || !data->is_string() ||
            !frames::decodeBase64(data->get_ref<const std::string&>(), pdf)) {
          return done(MethodResult::error(protocol::error_code::kBrowserError,
                                          "the browser gave no printout"));
        }
        const base::Result<std::string> written =
            writePrintout(self->view_.config.printDirectory, pdf);
        if (!written) {
          return done(
              MethodResult::error(protocol::error_code::kBrowserError, written.error().message));
        }
        const std::string& path = *written;
        // Runs after the write, so the new printout counts towards those kept.
        keepNewestPrintouts(self->view_.config.printDirectory, kKeptPrintouts);
        const Value arguments(messaging::Map{{"textureId", self->view_.textureId}, {"path", path}});
        // For the UI's own print, success means the file is written; whether it was opened is not
        // awaited.
        if (!untilOpened) {
          self->view_.config.browserUi->invokeMethod(protocol::browser_ui::method::kOpenPrintout,
                                                     arguments);
          return done(MethodResult::success());
        }
        // The UI's answer serves only as a signal that it is finished; its content is ignored.
        self->view_.config.browserUi->invokeMethod(
            protocol::browser_ui::method::kOpenPrintout, arguments,
            [done](MethodResult) { done(MethodResult::success()); });
      });
}

}  // namespace host
