#pragma once

#include <QWidget>
#include <memory>

class QVBoxLayout;

namespace portal {

namespace browser_ui {
class DownloadsBar;
}

// The host process's one top-level window, in which the program shows its root. The window's
// title and first size are the host's; the program only fills it. Under the content sits the
// downloads bar, hidden until there is a download to show.
class HostWindow : public QWidget {
 public:
  static const QString& windowTitleText();
  static constexpr QSize kInitialSize{1280, 800};

  HostWindow();
  ~HostWindow() override;

  // The window the program runs in, or nullptr while there is none.
  static HostWindow* current();

  void setContent(std::unique_ptr<QWidget> content);
  QWidget* content() const { return content_; }
  browser_ui::DownloadsBar* downloadsBar() const { return downloadsBar_; }

 private:
  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;
  browser_ui::DownloadsBar* downloadsBar_ = nullptr;
};

}  // namespace portal
