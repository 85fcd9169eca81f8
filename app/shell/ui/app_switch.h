#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace ovra {

// The theme's on/off switch: a white thumb on a track that is brand blue when on and
// surface container highest (with an outline variant rim) when off.
class AppSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AppSwitch(bool on = false, QWidget *parent = nullptr);
  QColor trackColor() const;
  QColor trackOutline() const;  // transparent when on
  QSize sizeHint() const override { return QSize(52, 32); }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  QVariantAnimation *anim_;
};

}  // namespace ovra
