#pragma once

#include <QLayout>
#include <QList>

namespace ovra::gallery {

// Lays items out left to right and wraps to a new line when the width runs out, so the same sheet
// reads at the wide and the narrow window width.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget *parent = nullptr, int hSpacing = 12, int vSpacing = 12);
  ~FlowLayout() override;

  void addItem(QLayoutItem *item) override;
  int count() const override { return int(items_.size()); }
  QLayoutItem *itemAt(int index) const override { return items_.value(index); }
  QLayoutItem *takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override { return minimumSize(); }
  void setGeometry(const QRect &rect) override;

 private:
  int place(const QRect &rect, bool apply) const;

  QList<QLayoutItem *> items_;
  int hSpacing_;
  int vSpacing_;
};

}  // namespace ovra::gallery
