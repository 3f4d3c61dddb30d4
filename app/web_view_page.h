#pragma once

// The portal page: the web view surface almost edge to edge, with the title badge, the back and
// refresh buttons and, while a navigation runs, a spinner laid over it.

#include <QWidget>
#include <memory>

namespace portal {

class WebViewPage : public QWidget {
 public:
  explicit WebViewPage(QWidget* parent = nullptr);
  ~WebViewPage() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class WebViewPageTestAccess;
  class WebViewPageState;

  std::unique_ptr<WebViewPageState> createState();

  std::unique_ptr<WebViewPageState> state_;
};

}  // namespace portal
