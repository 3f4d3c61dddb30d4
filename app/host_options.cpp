/*
 * Collects the host's settings into one fresh object and passes it by reference to
 * chooseFrameSource last, so that step sees the other fields already filled.
 */
#include "app/host_options.h"

#include <QStandardPaths>
#include <string>

#include "app/frame_source_choice.h"
#include "app/portal_config.h"

namespace portal {

host::HostOptions portalHostOptions() {
  host::HostOptions options;
  options.browser.trustedSpki = trustedSpki();
  options.trustedOrigins = {std::string(portalOrigin())};
  options.allowedOrigins = allowedOrigins();
  // An empty folder (the desktop names none) leaves the choice to the host.
  options.downloadDirectory =
      QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  // With no runtime folder, printDirectory keeps its default; appending to an empty path would
  // give "/tavrin-portal/printouts" at the filesystem root.
  if (!runtime.isEmpty()) {
    options.printDirectory = (runtime + QStringLiteral("/tavrin-portal/printouts")).toStdString();
  }
  chooseFrameSource(options);
  return options;
}

}  // namespace portal
