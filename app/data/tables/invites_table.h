/*
 * Declares the invites table from one column list that yields metadata, row type and companion. A
 * row follows an invite through its stages: the required columns describe a fresh invite, and the
 * invitee, the reject reason and the reward times are nullable so they can be filled in later.
 */
#pragma once
// Table invites: invite records of the signed-in user as inviter.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_INVITES_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(inviterUserId, "inviter_user_id", Text, NotNull, nullptr, false) \
  X(inviteeUserId, "invitee_user_id", Text, Nullable, nullptr, false) \
  X(inviteeDeviceId, "invitee_device_id", Text, Nullable, nullptr, false) \
  X(signupSource, "signup_source", Text, Nullable, nullptr, false) \
  X(status, "status", Text, NotNull, "'pending'", false) \
  X(rewardDays, "reward_days", Integer, NotNull, "0", false) \
  X(rewardFirstCrystal, "reward_first_crystal", Integer, NotNull, "0", false) \
  X(rewardRetentionCrystal, "reward_retention_crystal", Integer, NotNull, "0", false) \
  X(inviteCode, "invite_code", Text, Nullable, nullptr, false) \
  X(rejectReason, "reject_reason", Text, Nullable, nullptr, false) \
  X(createdAt, "created_at", DateTime, NotNull, nullptr, false) \
  X(rewardedAt, "rewarded_at", DateTime, Nullable, nullptr, false) \
  X(firstRewardedAt, "first_rewarded_at", DateTime, Nullable, nullptr, false) \
  X(retentionDueAt, "retention_due_at", DateTime, Nullable, nullptr, false) \
  X(retentionRewardedAt, "retention_rewarded_at", DateTime, Nullable, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kInvitesColumns, OVRA_DB_INVITES_COLUMNS)
OVRA_DB_ROW(InviteRow, kInvitesColumns, OVRA_DB_INVITES_COLUMNS)
OVRA_DB_COMPANION(InvitesCompanion, kInvitesColumns, OVRA_DB_INVITES_COLUMNS)

inline const TableSchema kInvitesSchema{
    "invites", kInvitesColumns, {"id"}, {{"inviter_user_id", "invitee_user_id"}}, {}, {}};
// The unique pair stops the same inviter and invitee from being stored twice under different ids.
// SQL unique keys normally treat nulls as distinct, so one inviter can have several rows whose
// invitee_user_id is still null. An insert without status or rewards gives 'pending' and three
// zeros.
OVRA_DB_TABLE_CLASS(InvitesTable, InviteRow, InvitesCompanion, kInvitesSchema)

}  // namespace ovra::db
