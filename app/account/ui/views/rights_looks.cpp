/*
 * Turns entitlements into the exact texts and flags that the rights views draw, without touching a
 * widget or a clock. The three look functions share one distinction: no value means that nothing
 * is known, an unsynced value is good for its tier, and a synced value also supplies the figures.
 * Time comes in as a parameter, so the same input gives the same days left.
 */
#include "app/account/ui/views/rights_looks.h"

#include "app/account/ui/views/account_texts.h"
#include "app/core/format.h"

namespace ovra {

RightsCardLook rightsCardLook(const std::optional<Entitlements> &value) {
  // The null icon makes the card draw an empty tile, and the pill stays hidden.
  if (!value) return RightsCardLook{QStringLiteral("会员与权益"), QStringLiteral("权益同步中…"), nullptr, false};
  const bool vip = value->tier == MembershipTier::vip;
  RightsCardLook look;
  look.title = vip ? QStringLiteral("VIP 会员") : QStringLiteral("免费用户");
  look.icon = vip ? "crown" : "sparkles";
  look.manage = vip;
  // Entitlements made from the start-up hint carry a usable tier but no confirmed figures, so
  // dashes stand in for the numbers.
  look.line = value->synced
                  ? QStringLiteral("容量 ") + Format::bytes(value->totalCapacityBytes()) +
                        QStringLiteral(" · 同时下载 ") + QString::number(value->concurrency) + QStringLiteral(" 个")
                  : QStringLiteral("容量 -- · 同时下载 -- 个");
  return look;
}

int membershipDaysLeft(const QDateTime &expireAt, const QDateTime &now) {
  // Seconds are cut to whole minutes first: 59 seconds give 0, and an expiry in the past gives
  // zero or less, which also ends as 0.
  const qint64 minutes = now.secsTo(expireAt) / 60;
  if (minutes < 1) return 0;
  // Adding 1439 rounds up: 1 minute gives 1440 / 1440 = 1 day, 1440 minutes give 2879 / 1440 = 1,
  // and 1441 minutes give 2880 / 1440 = 2.
  return static_cast<int>((minutes + 1439) / 1440);
}

PassCardLook passCardLook(const std::optional<Entitlements> &value, const QDateTime &now) {
  PassCardLook look;
  // The three figures are filled before the tier is looked at, so every early return below leaves
  // them set.
  const bool figures = value && value->synced;
  const QString dash = QStringLiteral("--");
  look.totalCapacity = figures ? Format::bytes(value->totalCapacityBytes()) : dash;
  look.concurrency = figures ? QString::number(value->concurrency) + QStringLiteral(" 个") : dash;
  look.accelerationCards = figures ? QString::number(value->accelerationCards) + QStringLiteral(" 张") : dash;
  if (!value) {
    look.bigValue = QStringLiteral("…");
    look.bigLabel = QStringLiteral("权益同步中");
    return look;
  }
  if (value->tier != MembershipTier::vip) {
    look.statusLabel = QStringLiteral("免费用户");
    look.bigValue = QStringLiteral("—");
    look.bigLabel = QStringLiteral("未开通");
    return look;
  }
  look.statusLabel = QStringLiteral("VIP 会员");
  // The tier decides whether this is a VIP, not the date: a VIP with no expiry or a past one gets
  // the plain VIP text. With less than a minute left the card shows 0 days.
  if (value->membershipExpireAt && *value->membershipExpireAt > now) {
    look.bigValue = QString::number(membershipDaysLeft(*value->membershipExpireAt, now));
    look.bigLabel = QStringLiteral("会员剩余 / 天");
  } else {
    look.bigValue = QStringLiteral("VIP");
    look.bigLabel = QStringLiteral("权益已生效");
  }
  return look;
}

QString passCardDetail(const std::optional<QString> &statusLabel, const std::optional<QString> &email) {
  QStringList parts;
  if (statusLabel) parts << *statusLabel;
  // A missing e-mail and one made of spaces are treated alike, so no separator is left dangling.
  const QString trimmed = email.value_or(QString()).trimmed();
  if (!trimmed.isEmpty()) parts << maskEmail(trimmed);
  return parts.isEmpty() ? QStringLiteral("账号信息同步中") : parts.join(QStringLiteral(" · "));
}

MineRightsLook mineRightsLook(const std::optional<Entitlements> &value, const std::optional<HeldStatement> &statement) {
  // An unsynced free tier may still turn out to be a VIP, so it is shown as syncing. An unsynced
  // VIP passes this test and gets the gold pill at once.
  if (!value || (!value->synced && value->tier == MembershipTier::free))
    return MineRightsLook{QStringLiteral("权益同步中"), false};
  if (value->tier != MembershipTier::vip) return MineRightsLook{QStringLiteral("免费用户"), false};
  // The statement's plan name wins, with the general VIP text for a missing or blank one. The
  // expiry likewise prefers the statement and falls back to the entitlements; without either date
  // the text ends after the name.
  QString name = statement && statement->membershipPlanName ? statement->membershipPlanName->trimmed() : QString();
  if (name.isEmpty()) name = QStringLiteral("VIP 会员");
  std::optional<QDateTime> expire = statement ? statement->expireAt : std::nullopt;
  if (!expire) expire = value->membershipExpireAt;
  if (expire) name += QStringLiteral(" · ") + Format::date(*expire) + QStringLiteral(" 到期");
  return MineRightsLook{name, true};
}

}  // namespace ovra
