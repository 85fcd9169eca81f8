#pragma once
// A column of widgets in which each one after the first starts a fixed number of pixels higher than the
// foot of the one before, drawn over it: the welfare sections reach up over the foot of the header.

#include <QLayout>

#include <vector>

namespace ovra {

class OverlapColumnLayout : public QLayout {
 public:
  OverlapColumnLayout(QWidget *parent, int overlap);
  ~OverlapColumnLayout() override;

  int overlap() const { return overlap_; }

  void addItem(QLayoutItem *item) override;
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  int count() const override { return int(items_.size()); }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect &rect) override;

 private:
  int itemHeight(QLayoutItem *item, int width) const;

  int overlap_;
  std::vector<QLayoutItem *> items_;
};

}  // namespace ovra
