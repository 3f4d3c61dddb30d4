#include "app/app_identity.h"

#include <QApplication>
#include <QIcon>

namespace portal {

void applyAppIdentity(QApplication& application) {
  QApplication::setApplicationName(QString::fromLatin1(kAppId));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));
  // The PNG sizes the package installs, built in so that the window has its icon without an
  // icon theme or an SVG image plugin.
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/%1x%1/%2.png").arg(size).arg(QLatin1String(kAppId)),
                 QSize(size, size));
  }
  application.setWindowIcon(icon);
}

}  // namespace portal
