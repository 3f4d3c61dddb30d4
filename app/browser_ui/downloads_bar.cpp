/*
 * Keeps one Row widget per download id and turns reports of its start, progress and end into what
 * that row shows. rows_ finds a row by id and order_ keeps the order of arrival; started() and
 * remove() change both together, so they hold the same ids. A row's cancel, open and folder
 * buttons go out through the bar's actions_, read at the click, while removal stays inside the
 * bar. The end of a download may also push out older finished rows.
 */
#include "app/browser_ui/downloads_bar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QToolButton>
#include <algorithm>

#include "app/browser_ui/viewer_files.h"
#include "app/light_theme.h"

namespace portal::browser_ui {

namespace {

// The labels and the progress bar share this fixed width, and setElided() cuts text to it, so a
// long file name cannot stretch the row.
constexpr int kTextWidth = 420;
// QProgressBar counts in int, which a byte size can exceed, so progress is scaled to this many
// steps.
constexpr int kProgressSteps = 1000;

// SI units go by thousands: 1,500,000 bytes give 1.5 MB, with the decimal sign of the user's
// locale.
QString sizeText(std::int64_t bytes) {
  return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// Plain text, because file names and error messages come from outside and QLabel would otherwise
// render markup in them.
QLabel* plainLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setFixedWidth(kTextWidth);
  return label;
}

QToolButton* textButton(const char* name, const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(text);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

class DownloadsBar::Row : public QWidget {
 public:
  // Creates the buttons for both phases and hides those of a finished download; finish() swaps
  // them.
  Row(DownloadsBar& bar, const DownloadStart& download)
      : QWidget(&bar), bar_(bar), id_(download.id), totalBytes_(download.totalBytes) {
    setObjectName(QStringLiteral("download"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 8, 6);
    layout->setSpacing(4);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    name_ = plainLabel("name", this);
    QFont nameFont = name_->font();
    nameFont.setWeight(QFont::Medium);
    name_->setFont(nameFont);
    // Has to follow setFont(), since the cut is measured with the font the label has at that
    // moment.
    setElided(name_, QString::fromStdString(download.fileName));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setTextVisible(false);
    progress_->setFixedSize(kTextWidth, 4);
    status_ = plainLabel("status", this);
    text->addWidget(name_);
    text->addWidget(progress_);
    text->addWidget(status_);
    layout->addLayout(text);
    layout->addStretch(1);

    cancel_ = textButton("cancel", QStringLiteral("Cancel"), this);
    open_ = textButton("open", QStringLiteral("Open"), this);
    showInFolder_ = textButton("showInFolder", QStringLiteral("Show in folder"), this);
    remove_ = textButton("remove", QStringLiteral("\u2715"), this);
    remove_->setAccessibleName(QStringLiteral("Remove from list"));
    for (QToolButton* button : {cancel_, open_, showInFolder_, remove_}) {
      layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    open_->hide();
    showInFolder_->hide();
    remove_->hide();

    connect(cancel_, &QToolButton::clicked, this, [this] {
      // Passes the wish on and leaves the row running; the row ends when finish() brings the
      // outcome.
      if (bar_.actions_.cancel) bar_.actions_.cancel(id_);
    });
    connect(open_, &QToolButton::clicked, this, [this] {
      // A missing action counts as a failure, so a click still gets a visible reply after
      // setActions({}).
      if (!bar_.actions_.open || !bar_.actions_.open(path_)) {
        setStatus(QStringLiteral("Could not open the file"));
      }
    });
    connect(showInFolder_, &QToolButton::clicked, this, [this] {
      if (!bar_.actions_.showInFolder || !bar_.actions_.showInFolder(path_)) {
        setStatus(QStringLiteral("Could not show the folder"));
      }
    });
    connect(remove_, &QToolButton::clicked, this, [this] { bar_.remove(id_); });

    setProgress(0, totalBytes_);
  }

  bool isFinished() const { return finished_; }

  void setProgress(std::int64_t received, std::int64_t total) {
    if (finished_) return;
    // A total of 0 keeps the size known so far, so one report without a size does not turn the bar
    // back to busy.
    if (total > 0) totalBytes_ = total;
    if (totalBytes_ > 0) {
      progress_->setRange(0, kProgressSteps);
      // The count is held between 0 and the total, then scaled: 3,000,000 of 12,000,000 bytes give
      // 3,000,000 * 1000 / 12,000,000 = 250 steps. Dividing first would give 0 in integers until
      // the download is complete.
      const std::int64_t done = std::clamp<std::int64_t>(received, 0, totalBytes_);
      progress_->setValue(static_cast<int>(done * kProgressSteps / totalBytes_));
    } else {
      progress_->setRange(0, 0);  // size unknown: busy
    }
    if (received <= 0) {
      setStatus(QStringLiteral("Starting\u2026"));
    } else if (totalBytes_ > 0) {
      setStatus(QStringLiteral("%1 of %2").arg(sizeText(received), sizeText(totalBytes_)));
    } else {
      setStatus(sizeText(received));
    }
  }

  void finish(const DownloadEnd& end) {
    // From here on setProgress() returns early, so a late report cannot overwrite the final
    // status.
    finished_ = true;
    progress_->hide();
    cancel_->hide();
    remove_->show();
    switch (end.state) {
      case DownloadState::Completed:
        path_ = QString::fromStdString(end.path);
        setStatus(QStringLiteral("Done"));
        // What the desktop would not show in a viewer is only shown in its folder.
        open_->setVisible(!path_.isEmpty() && opensInViewer(path_));
        showInFolder_->setVisible(!path_.isEmpty());
        break;
      case DownloadState::Failed:
        setStatus(end.message.empty()
                      ? QStringLiteral("Download failed")
                      : QStringLiteral("Download failed: ") + QString::fromStdString(end.message));
        break;
      case DownloadState::Canceled:
        setStatus(QStringLiteral("Download cancelled"));
        break;
    }
  }

 private:
  static void setElided(QLabel* label, const QString& text) {
    // Cutting the middle leaves the start of a file name and its extension visible; the accessible
    // name keeps the full text.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, kTextWidth));
    label->setAccessibleName(text);
  }
  void setStatus(const QString& text) { setElided(status_, text); }

  DownloadsBar& bar_;
  std::string id_;
  std::int64_t totalBytes_;
  QString path_;
  bool finished_ = false;
  QLabel* name_;
  QLabel* status_;
  QProgressBar* progress_;
  QToolButton* cancel_;
  QToolButton* open_;
  QToolButton* showInFolder_;
  QToolButton* remove_;
};

DownloadsBar::DownloadsBar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("downloadsBar"));
  const QColor surface{0xF3, 0xED, 0xF7};
  const QColor outline{0xCA, 0xC4, 0xD0};
  const QColor track{0xE8, 0xDE, 0xF8};
  // The rules find their widgets by object name, so renaming the bar or a row's "status" label
  // would lose the styling.
  setStyleSheet(
      QStringLiteral(
          "#downloadsBar { background: %1; border: none; border-top: 1px solid %2; }"
          "#downloadsBar QLabel#status { color: %3; }"
          "#downloadsBar QProgressBar { border: none; border-radius: 2px; background: %4; }"
          "#downloadsBar QProgressBar::chunk { border-radius: 2px; background: %5; }"
          "#downloadsBar QToolButton { color: %5; border: none; border-radius: 14px;"
          " padding: 6px 12px; }"
          "#downloadsBar QToolButton:hover { background: %4; }")
          .arg(surface.name(), outline.name(), QColor(0x49, 0x45, 0x4F).name(), track.name(),
               theme::kPrimary.name()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 1, 0, 0);
  layout->setSpacing(0);
  hide();
}

// The rows are child widgets, so Qt deletes them with the bar; rows_ just points at them.
DownloadsBar::~DownloadsBar() = default;

QWidget* DownloadsBar::row(const std::string& id) const {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : it->second;
}

void DownloadsBar::started(const DownloadStart& download) {
  // A second start with the same id replaces the old row. If that was the last one, remove() hides
  // the bar, which is why show() comes at the end.
  if (rows_.contains(download.id)) remove(download.id);
  auto* row = new Row(*this, download);
  rows_[download.id] = row;
  order_.push_back(download.id);
  layout()->addWidget(row);
  show();
}

void DownloadsBar::progress(const DownloadProgress& progress) {
  if (auto it = rows_.find(progress.id); it != rows_.end()) {
    it->second->setProgress(progress.receivedBytes, progress.totalBytes);
  }
}

void DownloadsBar::finished(const DownloadEnd& end) {
  auto it = rows_.find(end.id);
  if (it == rows_.end()) return;
  it->second->finish(end);
  // The id is passed on so that the result just reported stays in view, even when its row is the
  // oldest.
  trimFinishedRows(end.id);
}

void DownloadsBar::remove(const std::string& id) {
  auto it = rows_.find(id);
  if (it == rows_.end()) return;
  Row* row = it->second;
  // The id may be a reference to the row's own id_, as on a click on its remove button. It stays
  // valid through this method because the row is deleted later.
  rows_.erase(it);
  std::erase(order_, id);
  row->hide();
  row->deleteLater();  // may be inside its own button's click
  if (rows_.empty()) hide();
}

// Running rows are neither counted nor removed. With A, B, C and D finished and A the one to keep,
// the count is 4: A is skipped, B is removed, and at 3 the loop ends.
void DownloadsBar::trimFinishedRows(const std::string& keep) {
  int finished = 0;
  for (const auto& [id, row] : rows_) finished += row->isFinished() ? 1 : 0;
  for (std::size_t i = 0; i < order_.size() && finished > kMaxFinishedRows;) {
    // A copy, because remove() erases this element from order_ while still using the id. The next
    // id then moves into place i, so i advances only when nothing was removed.
    const std::string id = order_[i];
    if (id != keep && rows_.at(id)->isFinished()) {
      remove(id);
      --finished;
    } else {
      ++i;
    }
  }
}

}  // namespace portal::browser_ui
