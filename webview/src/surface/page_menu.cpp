/*
 * Builds the page's context menu and hands it to the caller, which has to show it. The actions
 * hold the controller by reference, so it must outlive the menu, and they discard the results of
 * its calls.
 */
#include "webview/src/surface/page_menu.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>

#include <functional>

#include "webview/src/webview_controller.h"

namespace webview {

// Reads the clipboard when it runs, so text that vanished after the menu was built is simply not
// pasted.
void pasteClipboardText(WebviewController& controller) {
  const QString text = QGuiApplication::clipboard()->text();
  if (!text.isEmpty()) (void)controller.paste(text.toStdString());
}

// The enabled states are fixed here, at creation. The pointer must not be used once the menu has
// closed.
QMenu* createPageMenu(QWidget* surface, WebviewController& controller) {
  auto* menu = new QMenu(surface);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto add = [&](const QString& text, const QKeySequence& keys, std::function<void()> run) {
    QAction* action = menu->addAction(text);
    // Shown beside the label; as a shortcut it only works while the menu has the keyboard.
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
    // With the menu as context object, the connection ends when the menu is destroyed.
    QObject::connect(action, &QAction::triggered, menu, std::move(run));
    return action;
  };
  add(QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X),
      [&controller] { (void)controller.editCommand(EditCommand::cut); });
  add(QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C),
      [&controller] { (void)controller.editCommand(EditCommand::copy); });
  add(QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), [&controller] {
    pasteClipboardText(controller);
  })->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
  add(QStringLiteral("Select &all"), QKeySequence(Qt::CTRL | Qt::Key_A),
      [&controller] { (void)controller.editCommand(EditCommand::selectAll); });
  menu->addSeparator();
  // With no known history state, value_or(true) leaves Back enabled.
  add(QStringLiteral("&Back"), QKeySequence(Qt::ALT | Qt::Key_Left), [&controller] {
    (void)controller.goBack();
  })->setEnabled(controller.canGoBack().value_or(true));
  add(QStringLiteral("&Reload"), QKeySequence(Qt::Key_F5),
      [&controller] { (void)controller.reload(); });
  return menu;
}

}  // namespace webview
