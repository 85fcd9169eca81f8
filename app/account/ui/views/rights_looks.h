#pragma once

// What the rights views show for a state of the entitlements: the home page's rights card, the
// membership pass card and the mine page's rights row. The views only draw these.

#include "app/account/domain/rights/entitlements.h"
#include "app/account/ui/views/rights_feeds.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace ovra {

struct RightsCardLook {
  QString title;
  QString line;
  const char *icon = nullptr;  // "crown", "sparkles", or none
  bool manage = false;         // the "管理" pill of a VIP
};
// value: the current entitlements, else those made from the start-up hint, else none.
RightsCardLook rightsCardLook(const std::optional<Entitlements> &value);

// Whole minutes until the expiry, divided by 1440 and rounded up; 0 with less than a minute left.
int membershipDaysLeft(const QDateTime &expireAt, const QDateTime &now);

struct PassCardLook {
  std::optional<QString> statusLabel;  // "VIP 会员", "免费用户", none without a value
  QString bigValue;
  QString bigLabel;
  QString totalCapacity;
  QString concurrency;
  QString accelerationCards;
};
PassCardLook passCardLook(const std::optional<Entitlements> &value, const QDateTime &now);
// The detail line under the name: status label and masked e-mail joined with " · ", or
// "账号信息同步中" when both are missing.
QString passCardDetail(const std::optional<QString> &statusLabel, const std::optional<QString> &email);

struct MineRightsLook {
  QString text;
  bool gold = false;
};
MineRightsLook mineRightsLook(const std::optional<Entitlements> &value, const std::optional<HeldStatement> &statement);

}  // namespace ovra
