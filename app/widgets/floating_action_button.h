#pragma once

#include <QAbstractButton>
#include <QPointer>

#include "app/widgets/elevation_shadow.h"
#include "app/widgets/icon_shapes.h"

namespace portal {

// A small round floating action button: a 40 by 40 disc of translucent black with a white
// icon of size 18, raised by a soft shadow. Hovering lightens it and lifts it; pressing lightens
// it more. It takes the pointer over its disc only and never takes keyboard focus, so clicking
// it leaves the web page's focus where it was.
class FloatingActionButton : public QAbstractButton {
 public:
  static constexpr int kSize = 40;
  static constexpr int kIconSize = 18;
  static constexpr qreal kRestingElevation = 2;
  static constexpr qreal kHoverElevation = 8;
  static constexpr qreal kPressedElevation = 6;

  // The shadow is created on the same parent, under the button.
  FloatingActionButton(const IconShape& icon, QWidget* parent);
  ~FloatingActionButton() override;

  ElevationShadow& shadow() const { return *shadow_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void updateElevation();

  const IconShape& icon_;
  QPointer<ElevationShadow> shadow_;
  bool hovered_ = false;
};

}  // namespace portal
