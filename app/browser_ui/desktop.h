#pragma once

#include <QUrl>

namespace portal::browser_ui {

// Hands a URL or a local file to the desktop (default browser, PDF viewer, file manager). A seam
// so that tests do not launch programs.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // false: nothing could open it.
  virtual bool openUrl(const QUrl& url) = 0;
};

class SystemDesktop final : public Desktop {
 public:
  bool openUrl(const QUrl& url) override;
};

}  // namespace portal::browser_ui
