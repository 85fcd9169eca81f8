#pragma once

#include <QAbstractButton>
#include <QGraphicsEffect>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/shell/ui/app_icon_ref.h"

class QMenu;
class QVariantAnimation;

namespace ovra {

// Centres its child within a maximum width (48, or unbounded with 6 on each side) and a maximum height of 48.
class AppBarActionSlot : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSlotSize = 48;
  AppBarActionSlot(QWidget *child, std::optional<int> maxWidth = kSlotSize, QWidget *parent = nullptr);
  QWidget *child() const { return child_; }

 private:
  QWidget *child_;
};

// A 36 x 36 round icon button (icon 19) for app bars.
class AppBarIconButton : public QAbstractButton {
  Q_OBJECT
 public:
  AppBarIconButton(const AppIconRef &icon, const QString &tooltip, std::function<void()> onPressed,
                   QWidget *parent = nullptr);
  void setOnPressed(std::function<void()> onPressed);
  const AppIconRef &icon() const { return icon_; }
  QColor foregroundColor() const;
  QSize sizeHint() const override { return QSize(36, 36); }
  // The button inside its 48-wide slot, as app bars place it.
  AppBarActionSlot *inSlot();

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  AppIconRef icon_;
  std::function<void()> onPressed_;
};

// The "更多" button: a 48 x 48 face with a 36 x 36 circle and a vertical ellipsis, opening a menu of the
// entries the builder gives; choosing one hands its value to onSelected.
class AppBarMenuButton : public QAbstractButton {
  Q_OBJECT
 public:
  struct Entry {
    QString label;
    QVariant value;
  };
  using ItemBuilder = std::function<std::vector<Entry>()>;

  AppBarMenuButton(ItemBuilder itemBuilder, std::function<void(const QVariant &)> onSelected,
                   QWidget *parent = nullptr);
  QSize sizeHint() const override { return QSize(48, 48); }
  // Builds the menu the button shows (the entries are asked for each time it opens).
  QMenu *buildMenu(QWidget *parent);

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  ItemBuilder itemBuilder_;
  std::function<void(const QVariant &)> onSelected_;
};

// Shows its child scaled about its centre, 1.0 → 1.06 → 1.0, 1100 ms each way, eased in and out, for as
// long as it exists.
class PulseScale : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHalfPeriodMs = 1100;
  static constexpr qreal kPeak = 1.06;

  explicit PulseScale(QWidget *child, QWidget *parent = nullptr);
  QWidget *child() const { return child_; }
  qreal currentScale() const;
  // The scale at a time since creation (for one full back-and-forth of 2200 ms, repeating).
  static qreal scaleAt(int elapsedMs);
  QVariantAnimation *animation() const { return anim_; }

 private:
  QWidget *child_;
  QVariantAnimation *anim_;
};

}  // namespace ovra
