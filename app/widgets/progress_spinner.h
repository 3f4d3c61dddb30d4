#pragma once

#include <QElapsedTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace portal {

// An indeterminate circular progress indicator: an arc that grows, shrinks and turns, stroke 3,
// in a 35 by 35 box. Animates only while shown. The whole box takes the pointer.
class ProgressSpinner : public QWidget {
 public:
  static constexpr int kBoxSize = 35;
  static constexpr qreal kStrokeWidth = 3;

  explicit ProgressSpinner(QWidget* parent);

  bool isAnimating() const { return animation_.state() == QAbstractAnimation::Running; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation animation_;  // drives repaints; the arc is computed from clock_
  QElapsedTimer clock_;
};

}  // namespace portal
