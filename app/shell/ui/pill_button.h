#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

#include <functional>
#include <optional>

#include "app/shell/ui/app_icon_ref.h"
#include "app/shell/ui/tones.h"

namespace ovra {

class InkRipple;

// A stadium-shaped button in one of the pill styles. Without an onPressed callback it is disabled:
// drawn at 45 % opacity, deaf to taps, and a solid one loses its shadow.
class PillButton : public QAbstractButton {
  Q_OBJECT
 public:
  struct Options {
    V3PillStyle::Value style = V3PillStyle::solid;
    std::optional<AppIconRef> icon;
    bool compact = false;
    bool expand = false;
    std::optional<qreal> height;
  };

  PillButton(const QString &label, std::function<void()> onPressed, Options options, QWidget *parent = nullptr);

  void setOnPressed(std::function<void()> onPressed);
  const Options &options() const { return options_; }

  qreal pillHeight() const;
  bool isLarge() const { return pillHeight() >= 44; }
  // The compact flag decides first, then the size of a large button.
  qreal iconPixelSize() const;
  qreal labelPixelSize() const;
  // The resting opacity of the current state; a change of state eases towards it over 200 ms.
  qreal paintOpacity() const { return isEnabled() ? 1.0 : 0.45; }
  QVariantAnimation *stateAnimation() const { return stateAnim_; }
  bool hasShadow() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;
  void changeEvent(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

 private:
  void refresh();
  TextStyle labelStyle() const;

  std::function<void()> onPressed_;
  Options options_;
  QVariantAnimation *stateAnim_;
  InkRipple *ripple_;
};

}  // namespace ovra
