#pragma once

#include <QWidget>
#include <memory>

class QTextLayout;

namespace portal {

// The title over the page: white text on a pill of translucent black. As wide as its text plus
// the inner margins; in a narrower space the text wraps onto more lines and the pill takes the
// whole width offered. Takes the pointer over the pill only.
class TitleBadge : public QWidget {
 public:
  static const QString& title();
  static constexpr int kHorizontalMargin = 14;
  static constexpr int kVerticalMargin = 6;
  static constexpr qreal kCornerRadius = 20;
  static constexpr int kFontPixelSize = 13;

  explicit TitleBadge(QWidget* parent);
  ~TitleBadge() override;

  // The badge's size when it may be at most `maxWidth` wide.
  QSize sizeFor(int maxWidth) const;
  int lineCount() const;  // lines of the text at the current width

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  qreal naturalTextWidth() const;
  // Lays the title out in lines at most `textWidth` wide, stacked from y = 0.
  std::unique_ptr<QTextLayout> layoutText(qreal textWidth) const;
};

}  // namespace portal
