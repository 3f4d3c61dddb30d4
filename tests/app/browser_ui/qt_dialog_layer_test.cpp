// The Qt dialogs the host asks for, answered through the real channel: window-modal over the
// host window, the page's text as plain text, one answer per dialog.

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/browser_ui/file_filters.h"
#include "window_fixture.h"

namespace testing_support {
namespace {

using QtDialogLayerTest = BrowserUiWindowTest;

// Builds the arguments of one script dialog call. The url's host is what the title check
// "hr.example says" relies on, and every type carries the default text "draft", so a box that is
// not a prompt can be shown not to echo it.
Map dialogCall(const char* type, const char* message, bool offerSuppression) {
  return Map{{"textureId", 1},
             {"type", type},
             {"message", message},
             {"defaultPrompt", "draft"},
             {"url", "https://hr.example/leave"},
             {"offerSuppression", offerSuppression}};
}

// Finds a button by role rather than by text, so one lookup serves both "OK" and "Leave". The
// result is null when the box has no such role, and the callers click it straight away, so ask
// only for a role the box has.
QAbstractButton* buttonWithRole(QMessageBox& box, QMessageBox::ButtonRole role) {
  for (QAbstractButton* button : box.buttons()) {
    if (box.buttonRole(button) == role) return button;
  }
  return nullptr;
}

// Drops the "&" that marks a keyboard shortcut and sorts the rest, because the order of the
// buttons depends on the platform's style. Expected lists must therefore be in alphabetical order.
QStringList buttonTexts(const QMessageBox& box) {
  QStringList texts;
  for (QAbstractButton* button : box.buttons()) texts << button->text().remove(QLatin1Char('&'));
  texts.sort();
  return texts;
}

// Each case is a full round trip: send the call, inspect the box, click, read the answer, then
// wait until the box has gone.
TEST_F(QtDialogLayerTest, ScriptDialogsAreWindowModalBoxesWithThePagesPlainText) {
  struct Case {
    const char* type;
    QStringList buttons;
    QMessageBox::ButtonRole click;
    bool offerSuppression;
    // Ticked only when the box is offered, yet always expected in the answer. A case may set this
    // only together with offerSuppression.
    bool checkSuppression;
    bool expectedAccept;
  };
  // The last row ticks the box and then rejects: the answer must be "not accepted" and still
  // report the suppression, so the two are independent of each other.
  const Case cases[] = {
      {"confirm", {"Cancel", "OK"}, QMessageBox::AcceptRole, true, true, true},
      {"confirm", {"Cancel", "OK"}, QMessageBox::RejectRole, true, false, false},
      {"alert", {"OK"}, QMessageBox::AcceptRole, false, false, true},
      {"beforeunload", {"Leave", "Stay"}, QMessageBox::AcceptRole, false, false, true},
      {"beforeunload", {"Leave", "Stay"}, QMessageBox::RejectRole, true, true, false},
  };
  // Has markup, a link and a line break, which Qt could take for rich text if the box were left to
  // detect the format itself.
  const char* message = "Approve <b>leave</b>?\n<a href=\"https://evil.example\">details</a>";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " clicking role " + std::to_string(c.click));
    // Leaves the call pending while the box is open; the answer is filled in only after a click.
    auto answer =
        host.invoke(method::kScriptDialog, dialogCall(c.type, message, c.offerSuppression));
    QMessageBox* box = modalDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(buttonTexts(*box), c.buttons);
    // For beforeunload the title and text are the app's own, so the page cannot choose the words.
    // The other types name the site in the title and show the message unchanged.
    if (std::string(c.type) == "beforeunload") {
      EXPECT_EQ(box->windowTitle(), QStringLiteral("Leave site?"));
      // Looks for the word with its closing tag, so the app's own sentence may use "leave" without
      // failing the check.
      EXPECT_FALSE(box->text().contains(QLatin1String("leave</b>"))) << "not the page's words";
    } else {
      EXPECT_EQ(box->windowTitle(), QStringLiteral("hr.example says"));
      EXPECT_EQ(box->text(), QString::fromUtf8(message));
    }
    // The check box exists exactly when it is offered. This is an assertion because the lines
    // below dereference it.
    ASSERT_EQ(box->checkBox() != nullptr, c.offerSuppression);
    if (c.offerSuppression) {
      EXPECT_EQ(box->checkBox()->text(), QStringLiteral("Don't let this page show more dialogs"));
      box->checkBox()->setChecked(c.checkSuppression);
    }
    // Showing the box and ticking its check box must not answer the call; only the button does.
    EXPECT_FALSE(answer->has_value());

    buttonWithRole(*box, c.click)->click();
    // The text is empty for these types, although the call carried "draft" as its default.
    EXPECT_EQ(BrowserUiHost::wait(answer).value,
              scriptAnswer(c.expectedAccept, "", c.checkSuppression));
    // Without this wait the next pass could pick up the box that is still closing instead of its
    // own.
    EXPECT_TRUE(noModalDialog());
  }
}

// The prompt's parts are found by object name, so "message" and "promptText" must stay the same in
// the dialog and here. The first round accepts changed text, the second cancels after typing.
TEST_F(QtDialogLayerTest, PromptOffersTheDefaultTextAndAnswersWhatWasTyped) {
  auto typed = host.invoke(method::kScriptDialog, dialogCall("prompt", "Your <i>name</i>?", true));
  QDialog* dialog = modalDialog<QDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->parentWidget(), &window);
  auto* message = dialog->findChild<QLabel*>(QStringLiteral("message"));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->textFormat(), Qt::PlainText);
  EXPECT_EQ(message->text(), QStringLiteral("Your <i>name</i>?"));
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("promptText"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QStringLiteral("draft"));
  edit->setText(QStringLiteral("Ana Lima"));
  // Looked up by type alone: the call offers suppression, so the dialog has a check box. The
  // second round does not offer it and expects none.
  dialog->findChild<QCheckBox*>()->setChecked(true);
  dialog->accept();
  EXPECT_EQ(BrowserUiHost::wait(typed).value, scriptAnswer(true, "Ana Lima", true));

  auto cancelled = host.invoke(method::kScriptDialog, dialogCall("prompt", "Again?", false));
  dialog = modalDialog<QDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QCheckBox*>(), nullptr);
  // Types something before cancelling, to prove that the text is dropped: the answer is an empty
  // string, neither "typed" nor "draft".
  dialog->findChild<QLineEdit*>(QStringLiteral("promptText"))->setText(QStringLiteral("typed"));
  dialog->reject();
  EXPECT_EQ(BrowserUiHost::wait(cancelled).value, scriptAnswer(false, "", false));
}

TEST_F(QtDialogLayerTest, FileDialogAnswersTheChosenFile) {
  QTemporaryDir folder;
  // The space in the name shows that the answer is the plain path, neither quoted nor
  // percent-encoded.
  const QString path = folder.filePath(QStringLiteral("leave form.pdf"));
  QFile file(path);
  // The file has to exist before the dialog is accepted, since the ExistingFile mode turns down a
  // name that is not there.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  auto answer = host.invoke(method::kChooseFiles,
                            Map{{"textureId", 1}, {"multiple", false}, {"accept", List{".pdf"}}});
  QFileDialog* dialog = modalDialog<QFileDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->parentWidget(), &window);
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  // The order counts: the accepted types come first and are therefore preselected, with all files
  // as the way out.
  EXPECT_EQ(dialog->nameFilters(), (QStringList{QStringLiteral("Accepted files (*.pdf)"),
                                                QStringLiteral("All files (*)")}));
  // What the user types (selectFile() leaves the name field alone while it has the focus).
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  // "fileNameEdit" is the name field inside Qt's own file dialog. A native platform dialog has no
  // such child, so the test depends on the widget version being used.
  ASSERT_NE(name, nullptr);
  name->setText(path);
  // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
  // virtual, so QFileDialog's version still runs.
  static_cast<QDialog*>(dialog)->accept();  // the file dialog's own check of the choice
  EXPECT_EQ(BrowserUiHost::wait(answer).value, Value(List{path.toStdString()}));

  // Asking for several files changes the mode, and cancelling answers an empty list, the same type
  // as a real choice, so the host needs no special case.
  auto several = host.invoke(method::kChooseFiles,
                             Map{{"textureId", 1}, {"multiple", true}, {"accept", List{}}});
  dialog = modalDialog<QFileDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  dialog->reject();
  EXPECT_EQ(BrowserUiHost::wait(several).value, Value(List{}));
}

// Three rounds: credentials given, a proxy's request cancelled, and a repeated request cancelled
// with suppression ticked. Each has its own form of answer.
TEST_F(QtDialogLayerTest, SignInShowsWhoAsksAndForgetsThePassword) {
  auto answer = host.invoke(method::kAuthenticate, Map{{"textureId", 1},
                                                       {"url", "https://hr.example/payslips"},
                                                       {"origin", "https://hr.example"},
                                                       {"scheme", "basic"},
                                                       {"realm", "<b>Payroll</b>"},
                                                       {"isProxy", false},
                                                       {"offerSuppression", false}});
  QDialog* dialog = modalDialog<QDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->parentWidget(), &window);
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  auto* origin = dialog->findChild<QLabel*>(QStringLiteral("origin"));
  auto* realm = dialog->findChild<QLabel*>(QStringLiteral("realm"));
  ASSERT_TRUE(origin && realm);
  EXPECT_TRUE(origin->text().contains(QLatin1String("https://hr.example")));
  EXPECT_EQ(realm->textFormat(), Qt::PlainText);
  // The realm is text the server chooses, so its tags must show up literally.
  EXPECT_TRUE(realm->text().contains(QLatin1String("<b>Payroll</b>")));
  auto* username = dialog->findChild<QLineEdit*>(QStringLiteral("username"));
  // A QPointer turns null when the field is deleted, which lets the test look at the field after
  // the click without risking a dangling pointer.
  QPointer<QLineEdit> password = dialog->findChild<QLineEdit*>(QStringLiteral("password"));
  ASSERT_TRUE(username && password);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->findChild<QCheckBox*>(QStringLiteral("suppress")), nullptr) << "not offered";
  username->setText(QStringLiteral("ana"));
  password->setText(QStringLiteral("s3cret"));

  // The button is found by its visible text, so a change to the "Sign in" label has to be made
  // here too.
  QPushButton* signIn = nullptr;
  for (auto* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == QLatin1String("Sign in")) signIn = button;
  }
  ASSERT_NE(signIn, nullptr);
  signIn->click();
  // Read right after the click and before waiting for the answer, while the dialog still exists.
  // The field must already be empty, although the answer below still carries the password: it is
  // copied out before the field is cleared.
  ASSERT_FALSE(password.isNull());
  EXPECT_TRUE(password->text().isEmpty()) << "cleared as soon as it is answered";
  EXPECT_EQ(BrowserUiHost::wait(answer).value,
            Value(Map{{"username", "ana"}, {"password", "s3cret"}}));

  // For a proxy the text names the proxy's own address, not the page's url, so the user can tell
  // who is asking.
  auto cancelled = host.invoke(method::kAuthenticate, Map{{"textureId", 1},
                                                          {"url", "http://intranet/"},
                                                          {"origin", "http://proxy:3128"},
                                                          {"scheme", "basic"},
                                                          {"realm", ""},
                                                          {"isProxy", true},
                                                          {"offerSuppression", false}});
  dialog = modalDialog<QDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("origin"))
                  ->text()
                  .startsWith(QLatin1String("The proxy http://proxy:3128")));
  dialog->reject();
  const MethodResult result = BrowserUiHost::wait(cancelled);
  // Cancelling is a normal outcome: the call succeeds with an empty value instead of failing.
  EXPECT_EQ(result.kind, MethodResult::Kind::Success);
  EXPECT_EQ(result.value, Value());

  // A site that asked a moment ago can be stopped.
  auto stopped = host.invoke(method::kAuthenticate, Map{{"textureId", 1},
                                                        {"url", "https://hr.example/payslips"},
                                                        {"origin", "https://hr.example"},
                                                        {"scheme", "basic"},
                                                        {"realm", "Payroll"},
                                                        {"isProxy", false},
                                                        {"offerSuppression", true}});
  dialog = modalDialog<QDialog>();
  ASSERT_NE(dialog, nullptr);
  auto* suppress = dialog->findChild<QCheckBox*>(QStringLiteral("suppress"));
  ASSERT_NE(suppress, nullptr);
  suppress->setChecked(true);
  dialog->reject();
  // With the box ticked, a cancelled sign-in answers a map holding only "suppress", where a plain
  // cancel gives an empty value.
  EXPECT_EQ(BrowserUiHost::wait(stopped).value, Value(Map{{"suppress", true}}));
}

// The desktop's list grows over the whole test, so the expected sizes are totals: none after the
// refusal, one after the web page, two after the mail address.
TEST_F(QtDialogLayerTest, AnotherSiteOpensInTheDesktopBrowserOnlyWhenTheUserAgrees) {
  const char* url = "https://benefits.example/enrol?from=hr%20portal";
  auto declined = host.invoke(method::kOpenExternal, Map{{"textureId", 1}, {"url", url}});
  QMessageBox* box = modalDialog<QMessageBox>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->parentWidget(), &window);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_TRUE(box->text().startsWith(QLatin1String("Open in your web browser?")));
  EXPECT_TRUE(box->text().contains(QLatin1String("https://benefits.example/enrol")));
  buttonWithRole(*box, QMessageBox::RejectRole)->click();
  EXPECT_EQ(BrowserUiHost::wait(declined).value, Value(false));
  EXPECT_TRUE(desktop.opened.empty());

  auto agreed = host.invoke(method::kOpenExternal, Map{{"textureId", 1}, {"url", url}});
  box = modalDialog<QMessageBox>();
  ASSERT_NE(box, nullptr);
  buttonWithRole(*box, QMessageBox::AcceptRole)->click();
  EXPECT_EQ(BrowserUiHost::wait(agreed).value, Value(true));
  ASSERT_EQ(desktop.opened.size(), 1u);
  // Only the scheme and host are compared here; the mail address below is compared as a whole.
  EXPECT_EQ(desktop.opened[0].scheme(), QStringLiteral("https"));
  EXPECT_EQ(desktop.opened[0].host(), QStringLiteral("benefits.example"));

  auto mail = host.invoke(method::kOpenExternal,
                          Map{{"textureId", 1}, {"url", "mailto:hr@tavrin.example"}});
  box = modalDialog<QMessageBox>();
  ASSERT_NE(box, nullptr);
  // The question follows the scheme: a mailto address names the email app, an https one the web
  // browser.
  EXPECT_TRUE(box->text().startsWith(QLatin1String("Open in your email app?")));
  buttonWithRole(*box, QMessageBox::AcceptRole)->click();
  EXPECT_EQ(BrowserUiHost::wait(mail).value, Value(true));
  ASSERT_EQ(desktop.opened.size(), 2u);
  EXPECT_EQ(desktop.opened[1], QUrl(QStringLiteral("mailto:hr@tavrin.example")));
}

// Each kind of dialog has its own cancelled answer: "not accepted" for the confirm, an empty list
// for the files.
TEST_F(QtDialogLayerTest, ClosingTheWindowAnswersEveryOpenDialogAsCancelled) {
  auto confirm = host.invoke(method::kScriptDialog, dialogCall("confirm", "Sure?", true));
  auto files = host.invoke(method::kChooseFiles,
                           Map{{"textureId", 1}, {"multiple", false}, {"accept", List{}}});
  // Counts the layer's dialogs because activeModalWidget() reports only one at a time and could
  // not show that both are open.
  ASSERT_TRUE(runUntil([&] { return layer->openDialogCount() == 2; }));

  window.close();
  EXPECT_EQ(BrowserUiHost::wait(confirm).value, scriptAnswer(false, "", false));
  EXPECT_EQ(BrowserUiHost::wait(files).value, Value(List{}));
  EXPECT_TRUE(noModalDialog());
  EXPECT_EQ(layer->openDialogCount(), 0);
}

TEST_F(QtDialogLayerTest, TheLayerGoingAwayAnswersItsDialogsAsCancelled) {
  auto external =
      host.invoke(method::kOpenExternal, Map{{"textureId", 1}, {"url", "https://b.example/"}});
  ASSERT_NE(modalDialog<QMessageBox>(), nullptr);
  // The handler was built with a reference to the layer, so it must not outlive it. The fixture's
  // destructor resets both again, which does nothing on an empty optional.
  handler.reset();  // as in the app: the handler first, then the layer
  layer.reset();
  // The answer still arrives although the handler has gone, so a pending call is not left hanging
  // when the app shuts down.
  EXPECT_EQ(BrowserUiHost::wait(external).value, Value(false));
  EXPECT_TRUE(noModalDialog());
  EXPECT_TRUE(desktop.opened.empty());
}

TEST_F(QtDialogLayerTest, ClipboardWriteSetsTheClipboard) {
  const char* text = "EMP-0042 <b>not markup</b>\nsecond line";
  // No dialog is involved, so call() is used, which returns the finished result, instead of
  // invoke() with a later wait.
  const MethodResult result =
      host.call(method::kClipboardWrite, Map{{"textureId", 1}, {"text", text}});
  EXPECT_EQ(result.kind, MethodResult::Kind::Success);
  EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QString::fromUtf8(text));
}

TEST_F(QtDialogLayerTest, OnlyAnExistingPrintoutInThePrintoutFolderIsOpened) {
  const QString printout = printouts.filePath(QStringLiteral("leave.pdf"));
  QTemporaryDir elsewhere;
  const QString outside = elsewhere.filePath(QStringLiteral("other.pdf"));
  const QString link = printouts.filePath(QStringLiteral("link.pdf"));
  // Creates two empty files; each is closed when its QFile leaves the loop body.
  for (const QString& path : {printout, outside}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // The link's own path is inside the printout folder and its target outside, so a check on the
  // path as written would accept it.
  ASSERT_TRUE(QFile::link(outside, link));
  // A folder with a .pdf name passes by place and by extension; only a check for a regular file
  // refuses it.
  ASSERT_TRUE(QDir(printouts.path()).mkdir(QStringLiteral("folder.pdf")));

  // The "../" entry starts with the printout folder's path and still leaves it: with folders
  // /tmp/A and /tmp/B it reads /tmp/A/../B/other.pdf. The bare "leave.pdf" is refused even though
  // such a file exists in the folder, because a relative path says nothing about where it is.
  const QString refused[] = {
      printouts.filePath(QStringLiteral("missing.pdf")),
      printouts.filePath(QStringLiteral("folder.pdf")),
      outside,
      link,  // leads out of the folder
      printouts.filePath(QStringLiteral("../") + QDir(elsewhere.path()).dirName() +
                         QStringLiteral("/other.pdf")),
      QStringLiteral("leave.pdf"),
      QString(),
  };
  for (const QString& path : refused) {
    SCOPED_TRACE(path.toStdString());
    const MethodResult result =
        host.call(method::kOpenPrintout, Map{{"textureId", 1}, {"path", path.toStdString()}});
    EXPECT_EQ(result.kind, MethodResult::Kind::Error);
  }
  // Checked once after the loop: a single opening by any of the refused paths would show up here.
  EXPECT_TRUE(desktop.opened.empty());

  const MethodResult opened =
      host.call(method::kOpenPrintout, Map{{"textureId", 1}, {"path", printout.toStdString()}});
  EXPECT_EQ(opened.kind, MethodResult::Kind::Success) << opened.errorCode;
  ASSERT_EQ(desktop.opened.size(), 1u);
  // Expects the canonical path, which differs from the one sent if the temporary folder is itself
  // reached through a link.
  EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(QFileInfo(printout).canonicalFilePath()));
}

TEST(FileFilters, FollowTheAcceptListAndAlwaysOfferAllFiles) {
  using portal::browser_ui::nameFiltersForAccept;
  const QString all = QStringLiteral("All files (*)");
  EXPECT_EQ(nameFiltersForAccept({}), QStringList{all});
  // Case and surrounding spaces are ignored and repeats dropped, with the first order kept:
  // ".pdf", ".PDF" and " .docx " become "*.pdf *.docx".
  EXPECT_EQ(nameFiltersForAccept({".pdf", ".PDF", " .docx "}),
            (QStringList{QStringLiteral("Accepted files (*.pdf *.docx)"), all}));
  // Not extensions or MIME types, or text that would break out of the filter's pattern list.
  EXPECT_EQ(nameFiltersForAccept({"pdf", "*", ".p)df", ".a b", "no/such-type", "image/"}),
            QStringList{all});

  // A MIME type may stand for several extensions, so the test looks for the pattern it needs
  // instead of comparing the whole list.
  const QStringList pdf = nameFiltersForAccept({"application/pdf"});
  ASSERT_EQ(pdf.size(), 2);
  EXPECT_TRUE(pdf[0].startsWith(QLatin1String("Accepted files (")));
  EXPECT_TRUE(pdf[0].contains(QLatin1String("*.pdf")));
  const QStringList images = nameFiltersForAccept({"image/*"});
  ASSERT_EQ(images.size(), 2);
  EXPECT_TRUE(images[0].contains(QLatin1String("*.png")) &&
              images[0].contains(QLatin1String("*.jpg")));
  EXPECT_FALSE(images[0].contains(QLatin1String("*.pdf")));
  EXPECT_EQ(images[1], all);
}

}  // namespace
}  // namespace testing_support
