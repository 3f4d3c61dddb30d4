#pragma once

#include <QWidget>
#include <memory>

namespace portal {

// The host process's one top-level window, in which the program shows its root. The window's
// title and first size are the host's; the program only fills it.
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

 private:
  QWidget* content_ = nullptr;
};

}  // namespace portal
