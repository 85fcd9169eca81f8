#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace ovra {

// "上一页" · "第 p / n 页" · "下一页": moves one page at a time within 1..pageCount.
class PagerBar : public QWidget {
  Q_OBJECT
 public:
  PagerBar(int page, int pageCount, std::function<void(int page)> onMove, QWidget *parent = nullptr);

  QToolButton *previousButton() const { return previous_; }
  QToolButton *nextButton() const { return next_; }
  QLabel *label() const { return label_; }

 private:
  QToolButton *previous_;
  QLabel *label_;
  QToolButton *next_;
};

}  // namespace ovra
