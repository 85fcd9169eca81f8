#pragma once

// The small views of capacity figures: the ring card of the membership page, the overview block and the
// pack tiles of the capacity page, the pack status pill and the plain section card. They hold no state.

#include "app/account/domain/rights/capacity_pack.h"
#include "app/account/domain/rights/capacity_service.h"

#include <QWidget>

class QLabel;

namespace ovra {

// A card in the shared card decoration around one child, with the given padding on every side.
class DecoratedCard : public QWidget {
  Q_OBJECT
 public:
  DecoratedCard(QWidget *child, int padding, QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *) override;
};

// The plain card of the capacity sections' loading and error lines: 16 on every side.
class RightsSectionCard : public DecoratedCard {
  Q_OBJECT
 public:
  explicit RightsSectionCard(QWidget *child, QWidget *parent = nullptr) : DecoratedCard(child, 16, parent) {
    setObjectName(QStringLiteral("RightsSectionCard"));
  }
};

// A flat rounded bar in the capacity accent.
class CapacityBar : public QWidget {
  Q_OBJECT
 public:
  CapacityBar(double value, int height, qreal radius, QWidget *parent = nullptr);
  double value() const { return value_; }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  double value_;
  qreal radius_;
};

// A ring of stroke 5 with round ends showing a value, with a text in its centre.
class CapacityRing : public QWidget {
  Q_OBJECT
 public:
  CapacityRing(double value, const QString &centre, int side, QWidget *parent = nullptr);
  double value() const { return value_; }
  const QString &centreText() const { return centre_; }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  double value_;
  QString centre_;
};

class CapacityRingCard : public DecoratedCard {
  Q_OBJECT
 public:
  CapacityRingCard(qint64 usedBytes, qint64 totalBytes, qint64 remainingBytes, bool synced, double ratio,
                   QWidget *parent = nullptr);
};

class CapacityOverviewBlock : public QWidget {
  Q_OBJECT
 public:
  explicit CapacityOverviewBlock(const CapacitySummary &summary, QWidget *parent = nullptr);
};

class CapacityPackStatusPill : public QWidget {
  Q_OBJECT
 public:
  explicit CapacityPackStatusPill(CapacityPackStatus status, QWidget *parent = nullptr);
  QString text() const;

 protected:
  void paintEvent(QPaintEvent *) override;
  QSize sizeHint() const override;

 private:
  CapacityPackStatus status_;
};

class CapacityPackTile : public QWidget {
  Q_OBJECT
 public:
  explicit CapacityPackTile(const CapacityPack &pack, QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *) override;
};

}  // namespace ovra
