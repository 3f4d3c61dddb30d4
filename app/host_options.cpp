#include "app/host_options.h"

#include <QStandardPaths>
#include <string>

#include "app/portal_config.h"

namespace portal {

host::HostOptions portalHostOptions() {
  host::HostOptions options;
  options.browser.trustedSpki = trustedSpki();
  options.trustedOrigins = {std::string(portalOrigin())};
  options.downloadDirectory =
      QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
  options.printDirectory = (QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                            QStringLiteral("/tavrin-portal/printouts"))
                               .toStdString();
  return options;
}

}  // namespace portal
