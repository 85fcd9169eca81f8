/*
 * Declares the ad_reward_grants table: one column list feeds both the column metadata and the row
 * type, and the schema adds id as key and a unique verification_id. No companion is generated
 * here, so the table class is tied to the row type alone.
 */
#pragma once
// Table ad_reward_grants: ledger of rewards earned by watching ads.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_AD_REWARD_GRANTS_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(userId, "user_id", Text, NotNull, nullptr, false) \
  X(kind, "kind", Text, NotNull, nullptr, false) \
  X(value, "value", Integer, NotNull, "1", false) \
  X(adSlot, "ad_slot", Text, NotNull, "''", false) \
  X(adPlatform, "ad_platform", Text, NotNull, "'unknown'", false) \
  X(verificationId, "verification_id", Text, NotNull, nullptr, false) \
  X(serverVerifiedAt, "server_verified_at", DateTime, NotNull, nullptr, false) \
  X(grantedAt, "granted_at", DateTime, NotNull, nullptr, false) \
  X(expiresAt, "expires_at", DateTime, NotNull, nullptr, false) \
  X(revokedAt, "revoked_at", DateTime, Nullable, nullptr, false) \
  X(extraJson, "extra_json", Text, Nullable, nullptr, false) \
  X(createdAt, "created_at", DateTime, NotNull, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kAdRewardGrantsColumns, OVRA_DB_AD_REWARD_GRANTS_COLUMNS)
OVRA_DB_ROW(AdRewardGrantRow, kAdRewardGrantsColumns, OVRA_DB_AD_REWARD_GRANTS_COLUMNS)

inline const TableSchema kAdRewardGrantsSchema{
    "ad_reward_grants", kAdRewardGrantsColumns, {"id"}, {{"verification_id"}}, {}, {}};
// void stands where other tables pass their companion. A verification_id can back one grant: a
// second row with the same one conflicts even if its id differs. An insert that leaves out value
// stores 1, while expires_at has no default and must be given, so a grant without an end time
// cannot be stored.
OVRA_DB_TABLE_CLASS(AdRewardGrantsTable, AdRewardGrantRow, void, kAdRewardGrantsSchema)

}  // namespace ovra::db
