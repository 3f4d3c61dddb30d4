#pragma once

// The downloads bar at the bottom of the window: one row per download with its name, a thin
// progress bar and what can be done with it. Hidden while it has no rows.

#include <QFrame>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/browser_ui/dialog_layer.h"

namespace portal::browser_ui {

class DownloadsBar : public QFrame {
 public:
  struct Actions {
    std::function<void(const std::string& id)> cancel;
    // false: the file could not be opened (gone, refused); the row says so.
    std::function<bool(const QString& path)> open;
    std::function<bool(const QString& path)> showInFolder;
  };

  // Finished rows beyond this many go, oldest first, so that the bar stays small.
  static constexpr int kMaxFinishedRows = 3;

  explicit DownloadsBar(QWidget* parent = nullptr);
  ~DownloadsBar() override;

  void setActions(Actions actions) { actions_ = std::move(actions); }

  // Unknown ids are ignored by progress and finished: the start they belong to was not seen.
  void started(const DownloadStart& download);
  void progress(const DownloadProgress& progress);
  void finished(const DownloadEnd& end);

  int rowCount() const { return static_cast<int>(order_.size()); }
  // The row of a download, or nullptr (for tests).
  QWidget* row(const std::string& id) const;

 private:
  class Row;

  void remove(const std::string& id);
  void trimFinishedRows(const std::string& keep);

  Actions actions_;
  std::map<std::string, Row*> rows_;
  std::vector<std::string> order_;  // oldest first
};

}  // namespace portal::browser_ui
