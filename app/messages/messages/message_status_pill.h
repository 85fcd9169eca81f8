#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace ovra {

// The label of a message's kind on a capsule: bold 11-point letters on one line (ellipsis when too long),
// 22 high, 9 of horizontal padding, the colour at 9 % behind it (20 % in the dark theme).
// A stand-in of the shell kit's status pill until that one lands; same look and arguments.
class MessageStatusPill : public QWidget {
  Q_OBJECT
 public:
  MessageStatusPill(const QString &label, const QColor &color, QWidget *parent = nullptr);
  QString label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  QFont labelFont() const;
  QString label_;
  QColor color_;
};

}  // namespace ovra
