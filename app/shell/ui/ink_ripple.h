#pragma once

#include <QObject>
#include <QPointF>

class QPainter;
class QPainterPath;
class QVariantAnimation;
class QWidget;

namespace ovra {

// The ink of a tap: a circle that grows from the press point and fades, clipped to the tapped shape.
class InkRipple : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDurationMs = 320;

  explicit InkRipple(QWidget *owner);
  void start(const QPointF &origin);
  bool isActive() const;
  QVariantAnimation *animation() const { return anim_; }
  void paint(QPainter &painter, const QPainterPath &clip, const QColor &ink) const;

 private:
  QWidget *owner_;
  QVariantAnimation *anim_;
  QPointF origin_;
};

}  // namespace ovra
