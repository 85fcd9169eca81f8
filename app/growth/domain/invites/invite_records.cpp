/*
 * Converts invitations between three forms, the service's JSON, the in-memory record and the
 * database row, and derives the overview figures. JSON enters through the fromJson readers,
 * records go to the table through toCompanion and come back through fromRow. The overview is
 * either copied from the service's summary or counted from records when there is none. Status is
 * kept as text outside memory, so the two status functions must stay inverse to each other.
 */
#include "app/growth/domain/invites/invite_records.h"

#include "app/core/json.h"

namespace ovra {

namespace {

// An invalid date counts as absent, so a bad value never reaches a column or a record as if a
// stage had happened.
std::optional<QDateTime> utcOrNone(const std::optional<QDateTime> &time) {
  if (!time || !time->isValid()) return std::nullopt;
  return time->toUTC();
}

}  // namespace

// Matching goes through inviteStatusName, so the spelling lives in one place. The comparison is
// case-sensitive: "rewarded" is recognised, "Rewarded" falls back to pending. A new status must be
// added to this list as well as to the switch below, or it would be written but read back as
// pending.
InviteStatus parseInviteStatus(const std::optional<QString> &text) {
  if (!text) return InviteStatus::pending;
  for (InviteStatus status :
       {InviteStatus::pending, InviteStatus::qualified, InviteStatus::rewarded, InviteStatus::rejected}) {
    if (*text == inviteStatusName(status)) return status;
  }
  return InviteStatus::pending;
}

QString inviteStatusName(InviteStatus status) {
  switch (status) {
    case InviteStatus::pending:
      return QStringLiteral("pending");
    case InviteStatus::qualified:
      return QStringLiteral("qualified");
    case InviteStatus::rewarded:
      return QStringLiteral("rewarded");
    case InviteStatus::rejected:
      return QStringLiteral("rejected");
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return QStringLiteral("pending");
}

QString Invite::toString() const {
  // The two-argument call fills %1 and %2 together, leaving %3 for the number.
  return QStringLiteral("Invite(%1, %2, reward: %3 crystals)").arg(id, inviteStatusName(status)).arg(rewardCrystal);
}

// Most fields are looked up under a camelCase and a snake_case name, so either spelling of the
// answer gives the same record.
Invite Invite::fromJson(const nlohmann::json &json) {
  Invite invite;
  invite.id = Json::asString(Json::field(json, "id"));
  invite.inviterUserId = Json::asString(Json::field(json, "inviterUserId", "inviter_id"));
  invite.inviteeUserId = Json::stringOrNull(Json::field(json, "inviteeUserId", "invitee_id"));
  invite.inviteeDeviceId = Json::stringOrNull(Json::field(json, "inviteeDeviceId", "invitee_device_id"));
  invite.signupSource = Json::stringOrNull(Json::field(json, "signupSource", "signup_source"));
  // Only a JSON string is handed to the parser; a number, null or object goes in as none and so
  // becomes pending.
  const nlohmann::json &status = Json::field(json, "status");
  invite.status = parseInviteStatus(status.is_string() ? Json::stringOrNull(status) : std::nullopt);
  invite.rewardCrystal = Json::asInt(Json::field(json, "rewardCrystal", "reward_crystal"));
  invite.rewardFirstCrystal = Json::asInt(Json::field(json, "rewardFirstCrystal", "reward_first_crystal"));
  invite.rewardRetentionCrystal = Json::asInt(Json::field(json, "rewardRetentionCrystal", "reward_retention_crystal"));
  invite.inviteCode = Json::stringOrNull(Json::field(json, "inviteCode", "invite_code"));
  invite.createdAt = Json::asDateOrNow(Json::field(json, "createdAt", "created_at"));
  invite.rewardedAt = Json::dateOrNull(Json::field(json, "rewardedAt", "rewarded_at"));
  invite.firstRewardedAt = Json::dateOrNull(Json::field(json, "firstRewardedAt", "first_rewarded_at"));
  invite.retentionDueAt = Json::dateOrNull(Json::field(json, "retentionDueAt", "retention_due_at"));
  invite.retentionRewardedAt = Json::dateOrNull(Json::field(json, "retentionRewardedAt", "retention_rewarded_at"));
  invite.rejectReason = Json::stringOrNull(Json::field(json, "rejectReason", "reject_reason"));
  return invite;
}

// Stored times are converted to UTC, which keeps the instant and changes only its representation.
// A stage that has not happened stays empty, which fromRecords relies on when it adds up rewards.
db::InvitesCompanion Invite::toCompanion() const {
  db::InvitesCompanion row;
  row.id = id;
  row.inviterUserId = inviterUserId;
  row.inviteeUserId = inviteeUserId;
  row.inviteeDeviceId = inviteeDeviceId;
  row.signupSource = signupSource;
  row.status = inviteStatusName(status);
  row.rewardDays = rewardCrystal;
  row.rewardFirstCrystal = rewardFirstCrystal;
  row.rewardRetentionCrystal = rewardRetentionCrystal;
  row.inviteCode = inviteCode;
  row.rejectReason = rejectReason;
  row.createdAt = createdAt.toUTC();
  row.rewardedAt = utcOrNone(rewardedAt);
  row.firstRewardedAt = utcOrNone(firstRewardedAt);
  row.retentionDueAt = utcOrNone(retentionDueAt);
  row.retentionRewardedAt = utcOrNone(retentionRewardedAt);
  return row;
}

// Must mirror toCompanion column by column. An invitation that had a signup source does not
// compare equal to its copy read from the table.
Invite Invite::fromRow(const db::InviteRow &row) {
  Invite invite;
  invite.id = row.id;
  invite.inviterUserId = row.inviterUserId;
  invite.inviteeUserId = row.inviteeUserId;
  invite.inviteeDeviceId = row.inviteeDeviceId;
  invite.status = parseInviteStatus(row.status);
  // Reads the same column that toCompanion fills with the paid total; changing one side alone
  // would break the round trip.
  invite.rewardCrystal = row.rewardDays;
  invite.rewardFirstCrystal = row.rewardFirstCrystal;
  invite.rewardRetentionCrystal = row.rewardRetentionCrystal;
  invite.inviteCode = row.inviteCode;
  invite.rejectReason = row.rejectReason;
  invite.createdAt = row.createdAt.toUTC();
  invite.rewardedAt = utcOrNone(row.rewardedAt);
  invite.firstRewardedAt = utcOrNone(row.firstRewardedAt);
  invite.retentionDueAt = utcOrNone(row.retentionDueAt);
  invite.retentionRewardedAt = utcOrNone(row.retentionRewardedAt);
  return invite;
}

InviteRules InviteRules::fromJson(const nlohmann::json &json) {
  // A default-constructed instance supplies each fallback, so the defaults are written only in the
  // struct. An answer with just retentionDays 14 gives 14 there and keeps 60 for
  // bindMaxAgeMinutes.
  const InviteRules d;
  InviteRules rules;
  rules.bindMaxAgeMinutes =
      Json::asInt(Json::field(json, "bindMaxAgeMinutes", "bind_max_age_minutes"), d.bindMaxAgeMinutes);
  rules.minUsageMinutes = Json::asInt(Json::field(json, "minUsageMinutes", "min_usage_minutes"), d.minUsageMinutes);
  rules.requireDevice = Json::asBool(Json::field(json, "requireDevice", "require_device"), d.requireDevice);
  rules.ipCheck = Json::asBool(Json::field(json, "ipCheck", "ip_check"), d.ipCheck);
  rules.retentionDays = Json::asInt(Json::field(json, "retentionDays", "retention_days"), d.retentionDays);
  rules.retentionActiveDays =
      Json::asInt(Json::field(json, "retentionActiveDays", "retention_active_days"), d.retentionActiveDays);
  rules.retentionActiveSeconds =
      Json::asInt(Json::field(json, "retentionActiveSeconds", "retention_active_seconds"), d.retentionActiveSeconds);
  return rules;
}

InviteSummary InviteSummary::fromJson(const nlohmann::json &json) {
  InviteSummary s;
  s.total = Json::asInt(Json::field(json, "total"));
  s.pending = Json::asInt(Json::field(json, "pending"));
  s.qualified = Json::asInt(Json::field(json, "qualified"));
  s.rewarded = Json::asInt(Json::field(json, "rewarded"));
  s.rejected = Json::asInt(Json::field(json, "rejected"));
  s.earnedCrystal = Json::asInt(Json::field(json, "earnedCrystal", "earned_crystal"));
  s.pendingRetentionCrystal = Json::asInt(Json::field(json, "pendingRetentionCrystal", "pending_retention_crystal"));
  s.rewardFirstCrystal = Json::asInt(Json::field(json, "rewardFirstCrystal", "reward_first_crystal"));
  s.rewardRetentionCrystal = Json::asInt(Json::field(json, "rewardRetentionCrystal", "reward_retention_crystal"));
  s.rewardTotalCrystal = Json::asInt(Json::field(json, "rewardTotalCrystal", "reward_total_crystal"));
  s.dailyLimit = Json::asInt(Json::field(json, "dailyLimit", "daily_limit"));
  // Without a rules object the reader gets an empty one, which yields the default rules.
  s.rules = InviteRules::fromJson(Json::asMapOrEmpty(Json::field(json, "rules")));
  return s;
}

// The code is passed in separately because the summary does not carry one.
InviteOverview InviteOverview::fromSummary(const InviteSummary &summary, const QString &inviteCode) {
  InviteOverview o;
  o.inviteCode = inviteCode;
  o.total = summary.total;
  o.pending = summary.pending;
  o.qualified = summary.qualified;
  o.rewarded = summary.rewarded;
  o.rejected = summary.rejected;
  o.earnedCrystal = summary.earnedCrystal;
  o.pendingRetentionCrystal = summary.pendingRetentionCrystal;
  o.rewardFirstCrystal = summary.rewardFirstCrystal;
  o.rewardRetentionCrystal = summary.rewardRetentionCrystal;
  o.rewardTotalCrystal = summary.rewardTotalCrystal;
  o.dailyLimit = summary.dailyLimit;
  o.rules = summary.rules;
  return o;
}

// Counters follow the status, while amounts follow the reward timestamps, so the two are
// independent: a rejected invitation with a first reward time still adds to the earned amount.
InviteOverview InviteOverview::fromRecords(const std::vector<Invite> &records, const QString &inviteCode) {
  InviteOverview o;
  o.inviteCode = inviteCode;
  o.total = qint64(records.size());
  for (const Invite &r : records) {
    // Each record raises exactly one counter, so the four add up to the total.
    switch (r.status) {
      case InviteStatus::pending:
        ++o.pending;
        break;
      case InviteStatus::qualified:
        ++o.qualified;
        break;
      case InviteStatus::rewarded:
        ++o.rewarded;
        break;
      case InviteStatus::rejected:
        ++o.rejected;
        break;
    }
    // With a first reward of 50 and a retention reward of 30, a record with only the first time
    // set adds 50 earned and 30 pending. Once the retention time is set too, it adds 80 earned and
    // nothing pending. With neither time set it adds nothing to either.
    if (r.firstRewardedAt) o.earnedCrystal += r.rewardFirstCrystal;
    if (r.retentionRewardedAt) o.earnedCrystal += r.rewardRetentionCrystal;
    if (r.firstRewardedAt && !r.retentionRewardedAt) o.pendingRetentionCrystal += r.rewardRetentionCrystal;
  }
  return o;
}

}  // namespace ovra
