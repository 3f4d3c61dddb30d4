#pragma once

// What the window shows for the browser outside its pages, as plain requests and answers. The
// browser UI handler validates the host's calls and hands them over here; the app's layer shows
// Qt dialogs, tests record.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace portal::browser_ui {

enum class ScriptDialogType { Alert, Confirm, Prompt, BeforeUnload };

struct ScriptDialogRequest {
  std::int64_t textureId = 0;
  ScriptDialogType type = ScriptDialogType::Alert;
  std::string message;
  std::string defaultPrompt;
  std::string url;  // the page's
  bool offerSuppression = false;
};

struct ScriptDialogAnswer {
  bool accept = false;
  std::string promptText;
  bool suppress = false;
};

struct FileChooserRequest {
  std::int64_t textureId = 0;
  bool multiple = false;
  std::vector<std::string> accept;  // as the page wrote it: ".pdf", "image/*"; empty: any file
};

struct AuthRequest {
  std::int64_t textureId = 0;
  std::string url;
  std::string origin;
  std::string scheme;
  std::string realm;
  bool isProxy = false;
  bool offerSuppression = false;
};

struct Credentials {
  std::string username;
  std::string password;
};

struct SignInAnswer {
  std::optional<Credentials> credentials;  // nullopt: cancelled
  bool suppress = false;                   // stop the origin's further sign-in prompts
};

struct OpenExternalRequest {
  std::int64_t textureId = 0;
  std::string url;  // http, https or mailto, checked before it gets here
};

struct DownloadStart {
  std::int64_t textureId = 0;
  std::string id;
  std::string fileName;
  std::string url;
  std::int64_t totalBytes = 0;  // 0: unknown
};

struct DownloadProgress {
  std::string id;
  std::int64_t receivedBytes = 0;
  std::int64_t totalBytes = 0;
};

enum class DownloadState { Completed, Canceled, Failed };

struct DownloadEnd {
  std::string id;
  DownloadState state = DownloadState::Failed;
  std::string path;     // completed only
  std::string message;  // failed only
};

// Runs on the UI thread. Every callback that a request carries must be called exactly once,
// later or at once; dropping it unanswered counts as cancel (the handler sees to that).
class DialogLayer {
 public:
  virtual ~DialogLayer() = default;

  virtual void showScriptDialog(ScriptDialogRequest request,
                                std::function<void(ScriptDialogAnswer)> done) = 0;
  // Answers absolute paths of existing regular files; empty: cancelled.
  virtual void chooseFiles(FileChooserRequest request,
                           std::function<void(std::vector<std::string>)> done) = 0;
  virtual void authenticate(AuthRequest request, std::function<void(SignInAnswer)> done) = 0;
  // Asks before opening the URL in the desktop's browser (a mailto: address in its mail
  // program); answers whether it was opened.
  virtual void openExternal(OpenExternalRequest request, std::function<void(bool)> done) = 0;

  virtual void downloadStarted(DownloadStart download) = 0;
  virtual void downloadProgress(DownloadProgress progress) = 0;
  virtual void downloadFinished(DownloadEnd end) = 0;
  // Called with the id when the user cancels a running download; empty to stop.
  virtual void setDownloadCanceller(std::function<void(const std::string& id)> cancel) = 0;

  virtual void writeClipboard(std::string text) = 0;
  // false: refused (not an existing regular file in the printout folder, or nothing opened it).
  virtual bool openPrintout(std::string path) = 0;
};

}  // namespace portal::browser_ui
