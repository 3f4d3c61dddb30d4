/*
 * Applies the app-wide settings before constructing the page, so its widgets start with them.
 */
#include "app/my_app.h"

#include "app/light_theme.h"
#include "app/web_view_page.h"

namespace portal {

std::unique_ptr<QWidget> MyApp::build() const {
  theme::applyRootSettings();
  return std::make_unique<WebViewPage>();
}

}  // namespace portal
