#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/shell/ui/app_icon_ref.h"
#include "app/shell/ui/tones.h"

class QVariantAnimation;

namespace ovra {

class InkRipple;

// A small stadium chip in a chip tone (label small, weight 700, size 11).
class ToneChip : public QWidget {
  Q_OBJECT
 public:
  ToneChip(const QString &label, V3ChipTone::Value tone, QWidget *parent = nullptr);
  QString label() const { return label_; }
  ToneColors colors() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  QString label_;
  V3ChipTone::Value tone_;
};

// A filter chip with an optional count. The page keeps the selection; colours ease over 150 ms.
class CountFilterChip : public QAbstractButton {
  Q_OBJECT
 public:
  CountFilterChip(const QString &label, int count, bool selected, std::function<void()> onTap,
                  QWidget *parent = nullptr);

  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  void setCount(int count);
  int count() const { return count_; }
  bool showsCount() const { return count_ > 0; }

  struct Look {
    QColor background;
    QColor border;
    QColor label;
    int weight;
    QColor count;
  };
  // The look at rest for a selection state.
  static Look restingLook(const AppTheme &theme, bool selected);
  // The look now, part way through a change of selection.
  Look currentLook() const;
  QVariantAnimation *animation() const { return anim_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;
  void mousePressEvent(QMouseEvent *event) override;

 private:
  QString label_;
  int count_;
  bool selected_;
  std::function<void()> onTap_;
  QVariantAnimation *anim_;
  InkRipple *ripple_;
};

// A stadium text button for app-bar actions with a word ("全部已读").
class IconTextChip : public QAbstractButton {
  Q_OBJECT
 public:
  IconTextChip(const QString &label, const AppIconRef &icon, std::function<void()> onPressed, bool selected = false,
               std::optional<QColor> iconColor = std::nullopt, QWidget *parent = nullptr);

  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  QColor backgroundColor() const;
  QColor foregroundColor() const;
  QColor iconColor() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  AppIconRef icon_;
  std::function<void()> onPressed_;
  bool selected_;
  std::optional<QColor> iconColor_;
};

}  // namespace ovra
