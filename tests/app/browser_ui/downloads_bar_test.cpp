// The downloads bar under the window's content, fed by the host through the real channel.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "app/browser_ui/downloads_bar.h"
#include "window_fixture.h"

namespace testing_support {
namespace {

// Host calls go through call(), which waits until the UI side has answered, so a test can check a
// row as soon as start() or finish() returns. Clicks that send something back to the host have no
// such wait and need runUntil().
class DownloadsBarTest : public BrowserUiWindowTest {
 protected:
  portal::browser_ui::DownloadsBar& bar() { return *window.downloadsBar(); }

  // A totalBytes of 0 stands for an unknown size. The ASSERT ends only this helper when it fails,
  // not the test that called it.
  void start(const char* id, const char* fileName, std::int64_t totalBytes) {
    ASSERT_EQ(host.call(method::kDownloadStarted, Map{{"textureId", 1},
                                                      {"id", id},
                                                      {"fileName", fileName},
                                                      {"url", "https://hr.example/files/1"},
                                                      {"totalBytes", totalBytes}})
                  .kind,
              MethodResult::Kind::Success);
  }
  // Success is expected even for an id without a row, since the last test step on unknown
  // downloads comes through here too.
  void finish(const char* id, const char* state, const QString& path, const char* message) {
    ASSERT_EQ(host.call(method::kDownloadFinished, Map{{"id", id},
                                                       {"state", state},
                                                       {"path", path.toStdString()},
                                                       {"message", message}})
                  .kind,
              MethodResult::Kind::Success);
  }
  // Leaves an empty file on disk, closed when the QFile goes out of scope. It has to exist because
  // canonicalFilePath() returns an empty string for a missing file.
  QString makeFile(const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
  }

  // Gives nullptr both for a missing row and for a child with another type or object name, so
  // callers that dereference the result need a row that is there.
  template <class W>
  W* inRow(const char* id, const char* name) {
    QWidget* row = bar().row(id);
    return row ? row->findChild<W*>(QString::fromLatin1(name)) : nullptr;
  }
  // isVisibleTo() asks whether the widget would show if its row did, so the result doesn't depend
  // on the bar or the window being on screen.
  bool shown(const char* id, const char* name) {
    auto* widget = inRow<QWidget>(id, name);
    return widget && widget->isVisibleTo(bar().row(id));
  }
  QString status(const char* id) { return inRow<QLabel>(id, "status")->text(); }
};

TEST_F(DownloadsBarTest, ARowFollowsADownloadFromStartToOpeningIt) {
  QWidget* content = window.content();
  EXPECT_FALSE(bar().isVisible()) << "nothing to show yet";
  EXPECT_EQ(content->geometry(), window.rect());

  start("d1", "payslip <b>May</b>.pdf", 0);
  ASSERT_NE(bar().row("d1"), nullptr);
  drainEvents();
  EXPECT_TRUE(bar().isVisible());
  // QRect::bottom() is top + height - 1, so a page that ends right where the bar starts has a
  // bottom one less than the bar's top.
  EXPECT_LE(content->geometry().bottom(), bar().geometry().top()) << "below the page, not on it";
  EXPECT_EQ(bar().geometry().bottom(), window.rect().bottom());
  auto* name = inRow<QLabel>("d1", "name");
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
  EXPECT_EQ(name->text(), QStringLiteral("payslip <b>May</b>.pdf"));
  // Qt draws a bar whose minimum and maximum are both 0 as a busy indicator.
  EXPECT_EQ(inRow<QProgressBar>("d1", "progress")->maximum(), 0) << "busy: size unknown";
  EXPECT_TRUE(shown("d1", "cancel"));
  EXPECT_FALSE(shown("d1", "open"));

  host.call(method::kDownloadProgress,
            Map{{"id", "d1"}, {"receivedBytes", 2'500'000}, {"totalBytes", 10'000'000}});
  auto* progress = inRow<QProgressBar>("d1", "progress");
  EXPECT_GT(progress->maximum(), 0);
  // 2,500,000 of 10,000,000 bytes is a quarter. Comparing the ratio leaves the bar free to use a
  // scale other than bytes.
  EXPECT_EQ(progress->value() * 4, progress->maximum());
  // Sizes are in decimal units: 2,500,000 bytes read as 2.5 MB.
  EXPECT_EQ(status("d1"), QStringLiteral("2.5 MB of 10.0 MB"));

  inRow<QToolButton>("d1", "cancel")->click();
  // The click's message reaches the host through the event loop. ASSERT guards the [0] below.
  ASSERT_TRUE(runUntil([&] { return host.cancelled().size() == 1; }));
  EXPECT_EQ(host.cancelled()[0], Value(Map{{"id", "d1"}}));

  const QString path = makeFile(downloads.path(), "payslip May.pdf");
  // A cancel request doesn't settle the row; the state the host reports does, here a completed
  // download.
  finish("d1", "completed", path, "");
  EXPECT_FALSE(shown("d1", "cancel"));
  EXPECT_FALSE(shown("d1", "progress"));
  EXPECT_TRUE(shown("d1", "open"));
  EXPECT_TRUE(shown("d1", "showInFolder"));
  inRow<QToolButton>("d1", "open")->click();
  inRow<QToolButton>("d1", "showInFolder")->click();
  // Links in the temporary folder's path are resolved, as the expected URLs use the canonical
  // path.
  const QFileInfo file(QFileInfo(path).canonicalFilePath());
  ASSERT_EQ(desktop.opened.size(), 2u);
  EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(file.filePath()));
  EXPECT_EQ(desktop.opened[1], QUrl::fromLocalFile(file.absolutePath()));

  inRow<QToolButton>("d1", "remove")->click();
  EXPECT_EQ(bar().row("d1"), nullptr);
  EXPECT_FALSE(bar().isVisible());
  drainEvents();
  EXPECT_EQ(content->geometry(), window.rect());
}

TEST_F(DownloadsBarTest, FailedAndCancelledDownloadsSaySoInPlainWords) {
  struct Case {
    const char* id;
    const char* state;
    const char* message;
    const char* expected;
  };
  // The channel spells the state "canceled" while the row says "cancelled". An empty message also
  // drops the colon, and markup in a message must come out literally.
  const Case cases[] = {
      {"f1", "failed", "Disk <i>full</i>", "Download failed: Disk <i>full</i>"},
      {"f2", "failed", "", "Download failed"},
      {"c1", "canceled", "", "Download cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    start(c.id, "report.csv", 100);
    finish(c.id, c.state, QString(), c.message);
    EXPECT_EQ(status(c.id), QString::fromUtf8(c.expected));
    EXPECT_EQ(inRow<QLabel>(c.id, "status")->textFormat(), Qt::PlainText);
    for (const char* gone : {"cancel", "progress", "open", "showInFolder"}) {
      EXPECT_FALSE(shown(c.id, gone)) << gone;
    }
    EXPECT_TRUE(shown(c.id, "remove"));
  }
  // Calls about a download the bar never saw change nothing.
  host.call(method::kDownloadProgress, Map{{"id", "x"}, {"receivedBytes", 1}, {"totalBytes", 2}});
  finish("x", "failed", QString(), "late");
  EXPECT_EQ(bar().rowCount(), 3);
}

TEST_F(DownloadsBarTest, OnlyFilesInTheDownloadFolderAreOpenedAndNothingThatWouldRun) {
  QTemporaryDir elsewhere;
  const QString outside = makeFile(elsewhere.path(), "statement.pdf");
  const QString launcher = makeFile(downloads.path(), "statement.desktop");
  const QString program = makeFile(downloads.path(), "statement.pdf");
  // The name ends in .pdf, but the owner's execute bit alone must be enough to refuse opening it.
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString package = makeFile(downloads.path(), "statement.deb");

  start("out", "statement.pdf", 0);
  finish("out", "completed", outside, "");
  inRow<QToolButton>("out", "open")->click();
  inRow<QToolButton>("out", "showInFolder")->click();
  // Both clicks write to the same label, so this sees only the outcome of the second one.
  EXPECT_EQ(status("out"), QStringLiteral("Could not show the folder"));

  // The same id is started again for each path, so after the loop the row holds the last one, the
  // package.
  for (const QString& path : {launcher, program, package}) {
    start("run", "statement", 0);
    finish("run", "completed", path, "");
    EXPECT_FALSE(shown("run", "open")) << path.toStdString();
    EXPECT_TRUE(shown("run", "showInFolder")) << path.toStdString();
    // click() works on a hidden button as long as it is enabled, so this reaches the handler
    // itself.
    inRow<QToolButton>("run", "open")->click();  // refused behind the bar too
    EXPECT_EQ(status("run"), QStringLiteral("Could not open the file"));
  }
  EXPECT_TRUE(desktop.opened.empty());

  inRow<QToolButton>("run", "showInFolder")->click();
  ASSERT_EQ(desktop.opened.size(), 1u);
  // All three files lie in the same folder, so the program's path gives the expected folder for
  // the package's row too.
  EXPECT_EQ(desktop.opened[0],
            QUrl::fromLocalFile(QFileInfo(QFileInfo(program).canonicalFilePath()).absolutePath()));
}

TEST_F(DownloadsBarTest, OldFinishedRowsMakeWayWhileRunningOnesStay) {
  // Two over the limit: with a limit of N, done0 and done1 go and N finished rows stay. The
  // running row comes on top, which makes N + 1.
  const int finished = portal::browser_ui::DownloadsBar::kMaxFinishedRows + 2;
  // Started before all the others, so dropping rows by age alone would take this one first.
  start("running", "big.zip", 0);
  for (int i = 0; i < finished; ++i) {
    const std::string id = "done" + std::to_string(i);
    start(id.c_str(), "a.pdf", 0);
    finish(id.c_str(), "canceled", QString(), "");
  }
  EXPECT_EQ(bar().rowCount(), portal::browser_ui::DownloadsBar::kMaxFinishedRows + 1);
  EXPECT_NE(bar().row("running"), nullptr);
  EXPECT_EQ(bar().row("done0"), nullptr) << "the oldest went first";
  EXPECT_NE(bar().row("done" + std::to_string(finished - 1)), nullptr);
}

}  // namespace
}  // namespace testing_support
