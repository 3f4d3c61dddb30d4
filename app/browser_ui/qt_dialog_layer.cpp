/*
 * Shows the browser's dialogs as window-modal Qt widgets, passes download reports to the bar and
 * opens files and URLs through the Desktop. Each dialog method builds its widget and gives open()
 * two callbacks: one reads the widgets when the dialog finishes, the other answers as cancelled
 * without touching them. open() keeps both in a Pending, listed in pending_ until the dialog
 * finishes, is destroyed or is cancelled. File paths go through regularFileIn() before the desktop
 * gets them.
 */
#include "app/browser_ui/qt_dialog_layer.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <optional>
#include <utility>

#include "app/browser_ui/file_filters.h"
#include "app/browser_ui/viewer_files.h"

namespace portal::browser_ui {

// One open dialog and its two ways to end. finish() and cancel() exclude each other through done,
// so the request is answered once, in whatever order the finished and destroyed signals and
// cancelAll() come.
struct QtDialogLayer::Pending {
  QPointer<QDialog> dialog;
  std::function<void(int)> finished;
  std::function<void()> cancelled;
  bool done = false;

  void finish(int result) {
    if (done) return;
    // Set before the call, since the callback may lead back here. Both functions are emptied as
    // well, which frees what they captured once the answer is given.
    done = true;
    auto call = std::exchange(finished, nullptr);
    cancelled = nullptr;
    call(result);
  }
  void cancel() {
    if (done) return;
    done = true;
    auto call = std::exchange(cancelled, nullptr);
    finished = nullptr;
    call();
  }
};

namespace {

// Pages can send any amount of text; a dialog shows the start of it.
constexpr qsizetype kMaxShownText = 4000;
constexpr qsizetype kMaxShownUrl = 300;
constexpr int kFormDialogWidth = 360;

QString shown(const std::string& text, qsizetype limit = kMaxShownText) {
  QString value = QString::fromStdString(text);
  // A text of 5000 characters is shown as its first 4000 and an ellipsis; one of exactly 4000
  // stays whole.
  if (value.size() > limit) value = value.left(limit) + QChar(0x2026);
  return value;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  // The text can come from a page, and QLabel would otherwise guess its format and render markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setText(text);
  return label;
}

// "<host> says", with the host in its ASCII form so that look-alike letters show as such.
QString pageTitle(const std::string& pageUrl) {
  // A URL without a host, such as about:blank, gets the neutral title.
  const QString host = QUrl(QString::fromStdString(pageUrl)).host(QUrl::FullyEncoded);
  return host.isEmpty() ? QStringLiteral("This page says") : host + QStringLiteral(" says");
}

// The same rule as in the handler, applied here to the QUrl that is going to be opened.
bool isWebUrl(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

bool isMailUrl(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("mailto") && !url.path().isEmpty();
}

// The canonical path of `path` when it is an existing regular file inside `folder` (symbolic
// links resolved on both sides), else nothing.
std::optional<QString> regularFileIn(const QString& path, const QString& folder) {
  if (path.isEmpty() || folder.isEmpty()) return std::nullopt;
  const QFileInfo file(path);
  // A relative path is refused because its meaning depends on the working directory. isFile()
  // follows symbolic links, so a link to a file passes here and is judged by its target below.
  if (!file.isAbsolute() || !file.isFile()) return std::nullopt;
  const QString canonicalFile = file.canonicalFilePath();
  const QString canonicalFolder = QDir(folder).canonicalPath();
  // Qt returns an empty canonical path for what does not exist. An empty folder would leave just
  // "/" as the prefix below, and every absolute path starts with that.
  if (canonicalFile.isEmpty() || canonicalFolder.isEmpty()) return std::nullopt;
  // The added slash ends the folder's name: without it, /home/me/Downloads-old/a.pdf would count
  // as inside /home/me/Downloads.
  if (!canonicalFile.startsWith(canonicalFolder + QLatin1Char('/'))) return std::nullopt;
  return canonicalFile;
}

}  // namespace

QtDialogLayer::QtDialogLayer(QWidget& window, DownloadsBar* downloads, Desktop& desktop,
                             Folders folders)
    : window_(&window), downloads_(downloads), desktop_(desktop), folders_(std::move(folders)) {
  // Lets eventFilter() see the window's Close event.
  window.installEventFilter(this);
  if (downloads_) {
    downloads_->setActions({
        .cancel =
            [this](const std::string& id) {
              // Looked up at the click, so the canceller may be set, replaced or emptied after the
              // bar got this action.
              if (cancelDownload_) cancelDownload_(id);
            },
        .open = [this](const QString& path) { return openDownloadedFile(path); },
        .showInFolder = [this](const QString& path) { return showDownloadFolder(path); },
    });
  }
}

QtDialogLayer::~QtDialogLayer() {
  // The bar's actions hold this layer's address, so they are taken back before the layer goes.
  if (downloads_) downloads_->setActions({});
  // The list is emptied first because deleting a dialog emits destroyed, whose handler erases from
  // pending_ while this loop runs. cancel() comes before the delete, so that handler finds the
  // request already answered.
  for (auto& pending : std::exchange(pending_, {})) {
    pending->cancel();
    delete pending->dialog.data();
  }
}

void QtDialogLayer::setWindowLookup(std::function<QWidget*(std::int64_t)> lookup) {
  windowLookup_ = std::move(lookup);
}

QWidget* QtDialogLayer::windowFor(std::int64_t textureId) const {
  // Without a lookup, or when it finds no window for the texture, the dialog goes to the layer's
  // main window. That one may be null, which the dialog methods check before they call this.
  QWidget* window = windowLookup_ ? windowLookup_(textureId) : nullptr;
  return window ? window : window_.data();
}

int QtDialogLayer::openDialogCount() const { return static_cast<int>(pending_.size()); }

void QtDialogLayer::cancelAll() {
  // The loop runs over the list taken out, so a callback that opens another dialog adds to a fresh
  // pending_ and does not disturb it.
  for (auto& pending : std::exchange(pending_, {})) {
    pending->cancel();
    if (QDialog* dialog = pending->dialog) {
      // Gone from the screen at once but deleted later, because this can run while an event is
      // still being handled.
      dialog->hide();
      dialog->deleteLater();
    }
  }
}

bool QtDialogLayer::eventFilter(QObject* watched, QEvent* event) {
  // Dialogs on other windows are cancelled too, since pending_ holds them all. Returning false
  // lets the close event go on to the window.
  if (watched == window_ && event->type() == QEvent::Close) cancelAll();
  return false;
}

// Takes a dialog that is built but not yet shown and returns without waiting; the answer comes
// later through one of the two callbacks. The dialog must have a parent window, whose end then
// destroys it and counts as cancel.
void QtDialogLayer::open(QDialog* dialog, std::function<void(int result)> finished,
                         std::function<void()> cancelled) {
  auto pending = std::make_shared<Pending>();
  pending->dialog = dialog;
  pending->finished = std::move(finished);
  pending->cancelled = std::move(cancelled);
  pending_.push_back(pending);
  // The shared pointer is captured by value, so the state outlives its entry in the list. Erasing
  // an entry that is already gone does nothing.
  auto forget = [this, pending] { std::erase(pending_, pending); };
  // The entry leaves the list first, so openDialogCount() no longer counts this dialog when the
  // answer goes out. finish() then reads the widgets while they exist. Deletion comes last, and
  // deferred, because this runs inside the dialog's own signal.
  connect(dialog, &QDialog::finished, this, [pending, forget](int result) {
    forget();
    pending->finish(result);
    if (pending->dialog) pending->dialog->deleteLater();
  });
  // Covers a dialog destroyed without having finished, for example with its parent window. Its
  // widgets can no longer be read then, so a cancelled callback must use nothing but done. After a
  // normal end both calls do nothing.
  connect(dialog, &QObject::destroyed, this, [pending, forget] {
    forget();
    pending->cancel();
  });
  // Blocks the dialog's parent window and leaves unrelated windows usable. open() returns at once,
  // where exec() would run a nested event loop.
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
}

void QtDialogLayer::showScriptDialog(ScriptDialogRequest request,
                                     std::function<void(ScriptDialogAnswer)> done) {
  if (!window_) return done({});
  auto cancelled = [done] { done({}); };
  const QString suppressionText = QStringLiteral("Don't let this page show more dialogs");

  // QMessageBox has no text field, so a prompt gets a dialog of its own.
  if (request.type == ScriptDialogType::Prompt) {
    auto* dialog = new QDialog(windowFor(request.textureId));
    dialog->setObjectName(QStringLiteral("promptDialog"));
    dialog->setWindowTitle(pageTitle(request.url));
    dialog->setMinimumWidth(kFormDialogWidth);
    auto* layout = new QVBoxLayout(dialog);
    auto* message = plainLabel(shown(request.message), dialog);
    message->setObjectName(QStringLiteral("message"));
    layout->addWidget(message);
    // Not passed through shown(): this text can go back as the answer, and a cut with an ellipsis
    // would change it.
    auto* edit = new QLineEdit(QString::fromStdString(request.defaultPrompt), dialog);
    edit->setObjectName(QStringLiteral("promptText"));
    edit->selectAll();
    layout->addWidget(edit);
    QCheckBox* suppress = nullptr;
    if (request.offerSuppression) {
      suppress = new QCheckBox(suppressionText, dialog);
      layout->addWidget(suppress);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    open(
        dialog,
        [done, edit, suppress](int result) {
          ScriptDialogAnswer answer;
          answer.accept = result == QDialog::Accepted;
          if (answer.accept) answer.promptText = edit->text().toStdString();
          // Counts on Cancel as well, so the user can refuse the prompt and silence the page in
          // one step.
          answer.suppress = suppress && suppress->isChecked();
          done(std::move(answer));
        },
        cancelled);
    return;
  }

  auto* box = new QMessageBox(windowFor(request.textureId));
  box->setObjectName(QStringLiteral("scriptDialog"));
  box->setTextFormat(Qt::PlainText);
  // Remembers which button means yes; the callback below compares the clicked button with it.
  QAbstractButton* acceptButton = nullptr;
  switch (request.type) {
    case ScriptDialogType::Alert:
      box->setWindowTitle(pageTitle(request.url));
      box->setText(shown(request.message));
      // As the one button it is also what Escape presses, so dismissing an alert that way counts
      // as accepted.
      acceptButton = box->addButton(QMessageBox::Ok);
      break;
    case ScriptDialogType::Confirm:
      box->setWindowTitle(pageTitle(request.url));
      box->setText(shown(request.message));
      acceptButton = box->addButton(QMessageBox::Ok);
      box->addButton(QMessageBox::Cancel);
      break;
    case ScriptDialogType::BeforeUnload: {
      // Like every browser: the page's own words are not shown here, so that it cannot talk
      // the user into staying.
      box->setWindowTitle(QStringLiteral("Leave site?"));
      box->setText(QStringLiteral("Leave site?\n\nChanges that you made may not be saved."));
      auto* leave = box->addButton(QStringLiteral("Leave"), QMessageBox::AcceptRole);
      auto* stay = box->addButton(QStringLiteral("Stay"), QMessageBox::RejectRole);
      // Enter leaves and Escape stays, so closing the box without a choice keeps the page.
      box->setDefaultButton(leave);
      box->setEscapeButton(stay);
      acceptButton = leave;
      break;
    }
    // Prompts returned above; the case keeps the switch complete.
    case ScriptDialogType::Prompt:
      break;
  }
  if (request.offerSuppression) box->setCheckBox(new QCheckBox(suppressionText, box));
  open(
      box,
      [done, box, acceptButton](int) {
        ScriptDialogAnswer answer;
        // With custom buttons the result of a QMessageBox is not QDialog::Accepted or Rejected, so
        // the clicked button decides and the int is ignored.
        answer.accept = box->clickedButton() == acceptButton;
        answer.suppress = box->checkBox() && box->checkBox()->isChecked();
        done(std::move(answer));
      },
      cancelled);
}

void QtDialogLayer::chooseFiles(FileChooserRequest request,
                                std::function<void(std::vector<std::string>)> done) {
  if (!window_) return done({});
  auto* dialog =
      new QFileDialog(windowFor(request.textureId),
                      request.multiple ? QStringLiteral("Open files") : QStringLiteral("Open file"),
                      QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
  dialog->setObjectName(QStringLiteral("fileDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  // The filters are a help and not a limit: the last one admits all files, so the choice may lie
  // outside the accept list.
  dialog->setNameFilters(nameFiltersForAccept(request.accept));
  open(
      dialog,
      [done, dialog](int result) {
        std::vector<std::string> paths;
        if (result == QDialog::Accepted) {
          for (const QString& selected : dialog->selectedFiles()) {
            const QFileInfo file(selected);
            // Checks the choice again, as a file may have vanished since it was picked. Folders
            // and missing files are left out, and if nothing remains the answer is the same empty
            // list as for a cancel.
            if (file.isAbsolute() && file.isFile()) {
              paths.push_back(file.absoluteFilePath().toStdString());
            }
          }
        }
        done(std::move(paths));
      },
      [done] { done({}); });
}

void QtDialogLayer::authenticate(AuthRequest request, std::function<void(SignInAnswer)> done) {
  if (!window_) return done({});
  auto* dialog = new QDialog(windowFor(request.textureId));
  dialog->setObjectName(QStringLiteral("signInDialog"));
  dialog->setWindowTitle(QStringLiteral("Sign in"));
  dialog->setMinimumWidth(kFormDialogWidth);
  auto* layout = new QVBoxLayout(dialog);

  auto* heading = plainLabel(QStringLiteral("Sign in"), dialog);
  QFont headingFont = heading->font();
  // Scaled from the user's own font size: 10 points become 12.5.
  headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
  headingFont.setWeight(QFont::Medium);
  heading->setFont(headingFont);
  layout->addWidget(heading);

  const QString origin = shown(request.origin, kMaxShownUrl);
  auto* who = plainLabel(request.isProxy ? QStringLiteral("The proxy %1 requires a user name "
                                                          "and password.")
                                               .arg(origin)
                                         : QStringLiteral("%1 requires a user name and "
                                                          "password.")
                                               .arg(origin),
                         dialog);
  who->setObjectName(QStringLiteral("origin"));
  layout->addWidget(who);
  // The realm is the server's own text, so it is shown in quotes as the site's words, and left out
  // when empty.
  if (!request.realm.empty()) {
    auto* realm = plainLabel(
        QStringLiteral("The site says: \u201c%1\u201d").arg(shown(request.realm)), dialog);
    realm->setObjectName(QStringLiteral("realm"));
    layout->addWidget(realm);
  }
  // A page loaded over plain http gets a warning before the password is typed.
  if (QUrl(QString::fromStdString(request.url)).scheme() == QLatin1String("http")) {
    layout->addWidget(
        plainLabel(QStringLiteral("Your connection to this site is not private."), dialog));
  }

  auto* form = new QFormLayout;
  auto* username = new QLineEdit(dialog);
  username->setObjectName(QStringLiteral("username"));
  auto* password = new QLineEdit(dialog);
  password->setObjectName(QStringLiteral("password"));
  password->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("User name"), username);
  form->addRow(QStringLiteral("Password"), password);
  layout->addLayout(form);
  QCheckBox* suppress = nullptr;
  if (request.offerSuppression) {
    suppress = new QCheckBox(QStringLiteral("Don't let this site ask to sign in again"), dialog);
    suppress->setObjectName(QStringLiteral("suppress"));
    layout->addWidget(suppress);
  }

  auto* buttons = new QDialogButtonBox(dialog);
  auto* signIn = buttons->addButton(QStringLiteral("Sign in"), QDialogButtonBox::AcceptRole);
  // Makes Enter in either field sign in.
  signIn->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  username->setFocus();

  open(
      dialog,
      [done, username, password, suppress](int result) {
        SignInAnswer answer;
        if (result == QDialog::Accepted) {
          answer.credentials =
              Credentials{username->text().toStdString(), password->text().toStdString()};
        }
        // Set on Cancel too, so the answer can hold suppress without credentials; the handler
        // passes that on.
        answer.suppress = suppress && suppress->isChecked();
        // The answer holds the only copy. setText() also drops the edit history, which clear()
        // would fill with the removed characters.
        password->setText(QString());
        done(std::move(answer));
      },
      [done] { done({}); });
}

void QtDialogLayer::openExternal(OpenExternalRequest request, std::function<void(bool)> done) {
  const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
  const bool mail = isMailUrl(url);
  // Refused without a question when the URL is neither a web nor a mail address, or when there is
  // no window to ask in.
  if (!window_ || (!isWebUrl(url) && !mail)) return done(false);
  auto* box = new QMessageBox(windowFor(request.textureId));
  box->setObjectName(QStringLiteral("openExternalDialog"));
  const QString question = mail ? QStringLiteral("Open in your email app?")
                                : QStringLiteral("Open in your web browser?");
  box->setWindowTitle(question);
  box->setTextFormat(Qt::PlainText);
  // The encoded form shows look-alike letters in a host as ASCII. The cut at 300 characters
  // affects the text shown; the whole URL is what gets opened.
  box->setText(question + QStringLiteral("\n\n") +
               shown(url.toString(QUrl::FullyEncoded).toStdString(), kMaxShownUrl));
  auto* openButton = box->addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
  box->addButton(QMessageBox::Cancel);
  open(
      box,
      [this, done, box, openButton, url](int) {
        // The desktop is asked only after a click on Open, and its own result becomes the answer,
        // so a URL nothing could open gives false.
        done(box->clickedButton() == openButton && desktop_.openUrl(url));
      },
      [done] { done(false); });
}

void QtDialogLayer::downloadStarted(DownloadStart download) {
  // Without a bar the three download reports are dropped.
  if (downloads_) downloads_->started(download);
}

void QtDialogLayer::downloadProgress(DownloadProgress progress) {
  if (downloads_) downloads_->progress(progress);
}

void QtDialogLayer::downloadFinished(DownloadEnd end) {
  if (downloads_) downloads_->finished(end);
}

void QtDialogLayer::setDownloadCanceller(std::function<void(const std::string& id)> cancel) {
  cancelDownload_ = std::move(cancel);
}

void QtDialogLayer::writeClipboard(std::string text) {
  // Names the normal clipboard, which on X11 is separate from the mouse selection.
  QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

bool QtDialogLayer::openPrintout(std::string path) {
  const auto file = regularFileIn(QString::fromStdString(path), folders_.printouts);
  // The file must lie in the printout folder and be of a kind opensInViewer() accepts. The
  // canonical path is opened, so a symbolic link is replaced by the target that was checked.
  if (!file || !opensInViewer(*file)) return false;
  return desktop_.openUrl(QUrl::fromLocalFile(*file));
}

bool QtDialogLayer::openDownloadedFile(const QString& path) {
  const auto file = regularFileIn(path, folders_.downloads);
  // False goes back to the row's Open button, which then shows that the file could not be opened.
  if (!file || !opensInViewer(*file)) return false;
  return desktop_.openUrl(QUrl::fromLocalFile(*file));
}

bool QtDialogLayer::showDownloadFolder(const QString& path) {
  const auto file = regularFileIn(path, folders_.downloads);
  // The file must still exist, but its kind does not matter here, since its folder is opened and
  // not the file itself. For a link that is the folder of its target.
  if (!file) return false;
  return desktop_.openUrl(QUrl::fromLocalFile(QFileInfo(*file).absolutePath()));
}

}  // namespace portal::browser_ui
