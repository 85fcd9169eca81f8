#pragma once
// The user's invitations, their statistics and the rules the service applies, as the service sends them
// and as the invites table keeps them. Every reader is lenient: a missing or mistyped field takes its
// default.

#include "app/data/tables/invites_table.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace ovra {

enum class InviteStatus { pending, qualified, rewarded, rejected };
// Exact names; anything else, or none, is pending.
InviteStatus parseInviteStatus(const std::optional<QString> &text);
QString inviteStatusName(InviteStatus status);  // "pending" ...

struct Invite {
  QString id;
  QString inviterUserId;
  std::optional<QString> inviteeUserId;
  std::optional<QString> inviteeDeviceId;
  std::optional<QString> signupSource;
  InviteStatus status = InviteStatus::pending;
  qint64 rewardCrystal = 0;  // paid so far for this invitation
  qint64 rewardFirstCrystal = 0;
  qint64 rewardRetentionCrystal = 0;
  std::optional<QString> inviteCode;
  QDateTime createdAt;
  std::optional<QDateTime> rewardedAt;
  std::optional<QDateTime> firstRewardedAt;
  std::optional<QDateTime> retentionDueAt;
  std::optional<QDateTime> retentionRewardedAt;
  std::optional<QString> rejectReason;

  bool operator==(const Invite &) const = default;
  // "Invite(<id>, <status>, reward: <n> crystals)"
  QString toString() const;

  static Invite fromJson(const nlohmann::json &json);
  // Every column present; times in UTC. The paid total goes to the reward_days column.
  db::InvitesCompanion toCompanion() const;
  // The signup source is not read back.
  static Invite fromRow(const db::InviteRow &row);
};

struct InviteRules {
  qint64 bindMaxAgeMinutes = 60;
  qint64 minUsageMinutes = 30;
  bool requireDevice = true;
  bool ipCheck = false;
  qint64 retentionDays = 7;
  qint64 retentionActiveDays = 3;
  qint64 retentionActiveSeconds = 1800;

  bool operator==(const InviteRules &) const = default;
  static InviteRules fromJson(const nlohmann::json &json);
};

struct InviteSummary {
  qint64 total = 0;
  qint64 pending = 0;
  qint64 qualified = 0;
  qint64 rewarded = 0;
  qint64 rejected = 0;
  qint64 earnedCrystal = 0;
  qint64 pendingRetentionCrystal = 0;
  qint64 rewardFirstCrystal = 0;
  qint64 rewardRetentionCrystal = 0;
  qint64 rewardTotalCrystal = 0;
  qint64 dailyLimit = 0;
  InviteRules rules;

  static InviteSummary fromJson(const nlohmann::json &json);
};

// What the statistics and rules cards show.
struct InviteOverview {
  QString inviteCode;
  qint64 total = 0;
  qint64 pending = 0;
  qint64 qualified = 0;
  qint64 rewarded = 0;
  qint64 rejected = 0;
  qint64 earnedCrystal = 0;
  qint64 pendingRetentionCrystal = 0;
  qint64 rewardFirstCrystal = 0;
  qint64 rewardRetentionCrystal = 0;
  qint64 rewardTotalCrystal = 0;
  qint64 dailyLimit = 0;
  InviteRules rules;

  bool operator==(const InviteOverview &) const = default;
  static InviteOverview fromSummary(const InviteSummary &summary, const QString &inviteCode);
  // Counted on the device: amounts per stage and the daily limit are unknown (0), the rules the defaults.
  static InviteOverview fromRecords(const std::vector<Invite> &records, const QString &inviteCode);
};

}  // namespace ovra
