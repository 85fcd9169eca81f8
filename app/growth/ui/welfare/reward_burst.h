#pragma once

#include "app/growth/domain/welfare/welfare_notice.h"

#include <QWidget>

#include <functional>

class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace ovra {

// The welfare centre's notice: a card that fades and scales in, stays, and fades out over one 2.8 s
// animation, then calls back once with the serial it was built for. It never takes the mouse.
class RewardBurst : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDurationMs = 2800;

  RewardBurst(const WelfareNotice &notice, int serial, std::function<void(int serial)> onDone,
              QWidget *parent = nullptr);
  ~RewardBurst() override;

  int serial() const { return serial_; }
  QVariantAnimation *animation() const { return animation_; }
  // Opacity and scale at a point of the animation (0..1).
  static qreal opacityAt(qreal t);
  static qreal scaleAt(qreal t);
  // Stops the animation at a point (previews).
  void holdAt(qreal t);

 private:
  void applyFrame(qreal t);

  int serial_;
  QVariantAnimation *animation_;
  QWidget *card_;
  QGraphicsOpacityEffect *opacity_ = nullptr;
  std::function<void(int)> onDone_;
};

}  // namespace ovra
