#pragma once

// The app's DialogLayer: window-modal Qt dialogs over the window of the view that asked (the host
// window, or a window a page opened; opened, never exec'd, so the event loop and the host keep
// running), the downloads bar, the clipboard and the desktop.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/browser_ui/desktop.h"
#include "app/browser_ui/dialog_layer.h"
#include "app/browser_ui/downloads_bar.h"

class QDialog;

namespace portal::browser_ui {

class QtDialogLayer final : public QObject, public DialogLayer {
 public:
  // The folders the host writes to; only files in them are ever opened.
  struct Folders {
    QString downloads;
    QString printouts;
  };

  // `window` parents the dialogs; `downloads` may be null (no bar). `desktop` must outlive this.
  QtDialogLayer(QWidget& window, DownloadsBar* downloads, Desktop& desktop, Folders folders);
  // Answers every open dialog as cancelled and closes it.
  ~QtDialogLayer() override;

  void showScriptDialog(ScriptDialogRequest request,
                        std::function<void(ScriptDialogAnswer)> done) override;
  void chooseFiles(FileChooserRequest request,
                   std::function<void(std::vector<std::string>)> done) override;
  void authenticate(AuthRequest request, std::function<void(SignInAnswer)> done) override;
  void openExternal(OpenExternalRequest request, std::function<void(bool)> done) override;

  void downloadStarted(DownloadStart download) override;
  void downloadProgress(DownloadProgress progress) override;
  void downloadFinished(DownloadEnd end) override;
  void setDownloadCanceller(std::function<void(const std::string& id)> cancel) override;

  void writeClipboard(std::string text) override;
  bool openPrintout(std::string path) override;

  // Where the dialogs of a view other than the main one go: the window showing `textureId`, or
  // nullptr for the main window. A dialog goes with its window.
  void setWindowLookup(std::function<QWidget*(std::int64_t textureId)> lookup);

  // Answers every open dialog as cancelled and closes it (also when the window closes).
  void cancelAll();
  int openDialogCount() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Pending;

  // Shows `dialog` window-modal; `finished` gets its result code, `cancelled` runs instead if it
  // goes away unanswered. Exactly one of them runs.
  void open(QDialog* dialog, std::function<void(int result)> finished,
            std::function<void()> cancelled);
  QWidget* windowFor(std::int64_t textureId) const;
  bool openDownloadedFile(const QString& path);
  bool showDownloadFolder(const QString& path);

  QPointer<QWidget> window_;
  QPointer<DownloadsBar> downloads_;
  Desktop& desktop_;
  Folders folders_;
  std::function<void(const std::string& id)> cancelDownload_;
  std::function<QWidget*(std::int64_t)> windowLookup_;
  std::vector<std::shared_ptr<Pending>> pending_;
};

}  // namespace portal::browser_ui
