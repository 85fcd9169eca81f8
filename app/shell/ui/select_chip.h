#pragma once

#include <QAbstractButton>

#include <functional>

class QVariantAnimation;

namespace ovra {

// A chip of a filter or tab row: bold label, filled with the brand gradient and a white label when
// selected, unfilled otherwise; the change eases over 160 ms.
class SelectChip : public QAbstractButton {
  Q_OBJECT
 public:
  SelectChip(const QString &label, bool selected, std::function<void()> onTap, const QString &accessibleName = {},
             QWidget *parent = nullptr);

  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  bool selected_;
  QVariantAnimation *anim_;
};

}  // namespace ovra
