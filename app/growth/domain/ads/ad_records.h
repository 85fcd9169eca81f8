#pragma once
// The records of rewarded ads: sessions and their rewards as the service states them, today's reward
// figures, and the two local tables (ad events and reward grants) with their row readers. Every JSON
// reader takes one object and never fails: a missing or unusable value takes its default.

#include "app/account/domain/rights/reward_grant.h"
#include "app/data/tables/ad_events_table.h"
#include "app/data/tables/ad_reward_grants_table.h"

#include <QDateTime>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace ovra {

// The state of a rewarded-ad session on the service; the order matters to the watch-ad flow.
enum class AdSessionStatus { created, showing, completed, verified, rewarded, failed, expired, unknown };
QString wireText(AdSessionStatus status);
// Matched exactly, case and blanks included; anything else is unknown.
AdSessionStatus adSessionStatusFromWire(const QString &text);
QString toString(AdSessionStatus status);  // "AdSessionStatus.rewarded"

// The kind of a local ad event; the table stores the wire text.
enum class AdEventType {
  request,
  loadSuccess,
  loadFailed,
  impression,
  click,
  rewardStart,
  rewardComplete,
  revenueEstimate,
  settled
};
QString wireText(AdEventType type);
// Matched exactly; an unknown text reads as request.
AdEventType adEventTypeFromWire(const QString &text);

// What a rewarded ad grants.
enum class AdRewardType { accelerate, extraCapacity, extraConcurrentTask, unknown };
QString wireText(AdRewardType type);
// Trimmed and upper-cased: EXTRA_CAPACITY/CAPACITY, EXTRA_CONCURRENT_TASK/CONCURRENCY, ACCELERATE.
AdRewardType adRewardTypeFromText(const QString &text);

// RewardKind is stored by name; a stored text that is neither name reads as concurrency.
QString rewardKindName(RewardKind kind);
RewardKind rewardKindFromName(const QString &name);

struct AdSessionReward {
  std::optional<qint64> stoneAmount;
  std::optional<qint64> stoneBonus;
  bool stoneCapped = false;  // only a JSON true counts

  static AdSessionReward fromJson(const nlohmann::json &json);
};

struct AdSession {
  QString id;
  QString provider = QStringLiteral("unknown");
  QString placement;
  QString requestId;
  AdSessionStatus status = AdSessionStatus::unknown;
  std::optional<AdRewardType> rewardType;  // none when the answer has no reward type
  std::optional<QString> rejectedReason;
  QDateTime expiresAt;  // midnight of 1 January 1970 UTC when missing or unreadable
  std::optional<AdSessionReward> reward;
  nlohmann::json payload = nlohmann::json::object();

  static AdSession fromJson(const nlohmann::json &json);
};

// Today's rewarded-ad figures of the user; every figure 0 when missing.
struct AdRewardStatus {
  int rewarded = 0;
  int dailyLimit = 0;
  int deviceLimit = 0;
  int remaining = 0;
  int nextRewardAmount = 0;
  int cooldownSeconds = 0;
  int cooldownRemainingSeconds = 0;

  static AdRewardStatus fromJson(const nlohmann::json &json);
  bool operator==(const AdRewardStatus &) const = default;
};

struct AdRewardHistory {
  AdRewardStatus today;

  static AdRewardHistory fromJson(const nlohmann::json &json);
};

// One row of ad_events.
struct AdEvent {
  QString id;
  std::optional<QString> userId;
  std::optional<QString> deviceId;
  QString adPlatform;
  QString adSlot;
  AdEventType eventType = AdEventType::request;
  QString requestId;
  QDateTime occurredAt;
  QString idempotencyKey;
  std::optional<QString> errorCode;
  std::optional<QString> networkType;
  std::optional<QString> appVersion;
  std::optional<nlohmann::json> extra;  // an object
  std::optional<QDateTime> syncedAt;

  static AdEvent fromRow(const db::AdEventRow &row);
  // Every column; the store keeps its own row id.
  db::AdEventsCompanion toCompanion() const;
  // Every field but extra.
  bool operator==(const AdEvent &other) const;
  QString toString() const;
};

// One row of ad_reward_grants.
struct AdRewardGrant {
  QString id;
  QString userId;
  RewardKind kind = RewardKind::concurrency;
  qint64 value = 0;
  QString adSlot;
  QString adPlatform;
  QString verificationId;
  QDateTime serverVerifiedAt;
  QDateTime grantedAt;
  QDateTime expiresAt;
  std::optional<QDateTime> revokedAt;
  std::optional<nlohmann::json> extra;

  static AdRewardGrant fromRow(const db::AdRewardGrantRow &row);
  RewardGrant toRewardGrant() const { return RewardGrant{kind, expiresAt, value}; }
  QString toString() const;
};

// The extra JSON text of a row: none when absent, empty, not JSON or not an object.
std::optional<nlohmann::json> extraFromText(const std::optional<QString> &text);

}  // namespace ovra
