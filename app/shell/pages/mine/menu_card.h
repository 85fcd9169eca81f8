#pragma once

#include "app/shell/ui/app_icon_ref.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ovra {
class AppIcon;
}

namespace ovra {

// One tappable row of the mine page: icon, title, an optional trailing view and the chevron.
class MenuRow : public QAbstractButton {
  Q_OBJECT
 public:
  MenuRow(const AppIconRef &icon, const QString &title, std::function<void()> onTap, QWidget *trailing = nullptr,
          QWidget *parent = nullptr);
  // Replaces the trailing view (nullptr removes it).
  void setTrailing(QWidget *trailing);
  QWidget *trailing() const { return trailing_; }
  QSize sizeHint() const override { return QSize(320, 59); }

 protected:
  void paintEvent(QPaintEvent *) override;
  void showEvent(QShowEvent *event) override;

 private:
  QHBoxLayout *row_;
  QLabel *title_ = nullptr;
  AppIcon *chevron_ = nullptr;
  QWidget *trailingBox_ = nullptr;
  QWidget *trailing_ = nullptr;
};

// A card of rows, a divider between consecutive rows.
class MenuCard : public QWidget {
  Q_OBJECT
 public:
  explicit MenuCard(std::initializer_list<QWidget *> rows, QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *) override;
};

// The divider between rows, aligned with their titles.
class MenuDivider : public QWidget {
  Q_OBJECT
 public:
  explicit MenuDivider(QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *) override;
};

// The red dot of unread feedback replies.
class FeedbackUnreadDot : public QWidget {
  Q_OBJECT
 public:
  explicit FeedbackUnreadDot(QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *) override;
};

// A small coloured dot and a label: green for "已是最新", else the outline colour.
class StatusDotLabel : public QWidget {
  Q_OBJECT
 public:
  explicit StatusDotLabel(const QString &label, QWidget *parent = nullptr);
  QString text() const;

 private:
  QLabel *label_;
};

}  // namespace ovra
