#pragma once
// The indicator of a pull-to-refresh: a round disc with the theme's spinner, floating over a scrolling
// list, centred across it with its top a fixed distance below the list's top edge. It shows while the
// refresh it stands for runs; the page turns it on and off.

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;

namespace ovra {

class CircularSpinner;

class RefreshIndicator : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDisplacement = 40;  // from the list's top edge to the disc's top
  static constexpr qreal kStroke = 2.5;
  static constexpr int kDiscSize = 40;

  // A child of the list, over its viewport; edgeOffset moves the edge down from the list's top.
  explicit RefreshIndicator(QAbstractScrollArea *list, int edgeOffset = 0);

  void setRunning(bool running);
  bool isRunning() const { return running_; }
  // Where the disc sits in the list's coordinates.
  QRect discRect() const;
  // The spinner while running, else none.
  CircularSpinner *spinner() const { return spinner_; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void place();

  QPointer<QAbstractScrollArea> list_;
  int edgeOffset_;
  CircularSpinner *spinner_ = nullptr;
  bool running_ = false;
};

}  // namespace ovra
