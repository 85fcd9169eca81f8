#pragma once

#include "app/account/ui/views/rights_looks.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class QLabel;

namespace ovra {

class AppIcon;

// The mine page's row "会员与容量": the gem icon, the label, a pill with the rights state (gold for a
// VIP) and the chevron. A tap opens the membership page.
class MineRightsRow : public QAbstractButton {
  Q_OBJECT
 public:
  MineRightsRow(const std::optional<Entitlements> &value, const std::optional<HeldStatement> &statement,
                std::function<void()> onTap, QWidget *parent = nullptr);

  void show(const std::optional<Entitlements> &value, const std::optional<HeldStatement> &statement);
  const MineRightsLook &look() const { return look_; }
  QSize sizeHint() const override { return QSize(320, 59); }
  QSize minimumSizeHint() const override { return QSize(200, 59); }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  MineRightsLook look_;
  AppIcon *icon_;
  QLabel *pill_;
};

}  // namespace ovra
