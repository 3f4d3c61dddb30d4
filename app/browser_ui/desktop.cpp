/*
 * Opens URLs through the desktop by handing them to QDesktopServices.
 */
#include "app/browser_ui/desktop.h"

#include <QDesktopServices>

namespace portal::browser_ui {

bool SystemDesktop::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace portal::browser_ui
