/*
 * Builds, as a list of SQL statements, the database layout of a chosen schema version. The list
 * starts from the version 1 tables, then appends the changes of each later step up to the
 * requested one, and ends with the version stamp. The statements must run in list order, on an
 * empty file, because later steps alter, rename or drop what earlier ones created. The text stands
 * apart from the table declarations the app uses today; editing it to match them would make an
 * upgrade test compare the code with itself.
 */
#pragma once
// The schema as earlier versions of the app left it, written out as those versions' own SQL, so that
// upgrades are tested against files that were not made by the code under test.

#include <QString>
#include <QStringList>

namespace ovra::db::testing {

// Statements that build a file at `version` (1 to 10), user_version included.
inline QStringList historicalSchema(int version) {
  // Version 1, the base of every list. The two indexes come after the tables they cover, and step
  // 7 drops them again by name. The range is not checked: 0 would give these tables stamped 0, and
  // 11 would give the version 10 layout stamped 11.
  QStringList sql{
      R"(CREATE TABLE "users" ("id" TEXT NOT NULL, "nickname" TEXT NOT NULL DEFAULT '', "status" TEXT NOT NULL DEFAULT 'active', "created_at" INTEGER NOT NULL, "updated_at" INTEGER NOT NULL, "avatar_url" TEXT NULL, "phone" TEXT NULL, "email" TEXT NULL, "last_active_at" INTEGER NULL, "base_capacity_bytes" INTEGER NOT NULL DEFAULT 0, "invite_code" TEXT NULL, "deleted_at" INTEGER NULL, PRIMARY KEY ("id")))",
      R"(CREATE TABLE "devices" ("id" TEXT NOT NULL, "user_id" TEXT NOT NULL, "platform" TEXT NOT NULL, "app_version" TEXT NOT NULL DEFAULT '', "device_name" TEXT NULL, "os_version" TEXT NULL, "last_seen_at" INTEGER NULL, "created_at" INTEGER NOT NULL, PRIMARY KEY ("id"), FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE))",
      R"(CREATE TABLE "resources" ("id" TEXT NOT NULL, "user_id" TEXT NOT NULL, "info_hash" TEXT NOT NULL, "magnet" TEXT NULL, "name" TEXT NOT NULL DEFAULT '', "total_size" INTEGER NOT NULL DEFAULT 0, "file_count" INTEGER NOT NULL DEFAULT 0, "status" TEXT NOT NULL DEFAULT 'ready', "vault_flag" INTEGER NOT NULL DEFAULT 0 CHECK ("vault_flag" IN (0, 1)), "created_at" INTEGER NOT NULL, "updated_at" INTEGER NOT NULL, "deleted_at" INTEGER NULL, PRIMARY KEY ("id")))",
      R"(CREATE TABLE "resource_files" ("id" TEXT NOT NULL, "resource_id" TEXT NOT NULL, "file_index" INTEGER NOT NULL, "path" TEXT NOT NULL, "name" TEXT NOT NULL DEFAULT '', "size" INTEGER NOT NULL DEFAULT 0, "file_extension" TEXT NOT NULL DEFAULT '', "mime_type" TEXT NOT NULL DEFAULT '', "media_type" TEXT NOT NULL DEFAULT 'other', "subtitle_language" TEXT NULL, "download_status" TEXT NOT NULL DEFAULT 'not_downloaded', "created_at" INTEGER NOT NULL, "updated_at" INTEGER NOT NULL, PRIMARY KEY ("id"), UNIQUE ("resource_id", "file_index")))",
      R"(CREATE TABLE "tasks" ("id" TEXT NOT NULL, "user_id" TEXT NULL, "resource_file_id" TEXT NOT NULL, "resource_id" TEXT NULL, "protocol" TEXT NOT NULL DEFAULT 'magnet', "status" TEXT NOT NULL DEFAULT 'waiting', "progress" REAL NOT NULL DEFAULT 0.0, "downloaded_bytes" INTEGER NOT NULL DEFAULT 0, "total_bytes" INTEGER NOT NULL DEFAULT 0, "speed" INTEGER NOT NULL DEFAULT 0, "eta_seconds" INTEGER NULL, "error_code" TEXT NULL, "accelerate_until" INTEGER NULL, "created_at" INTEGER NOT NULL, "updated_at" INTEGER NOT NULL, PRIMARY KEY ("id")))",
      R"(CREATE TABLE "local_files" ("resource_file_id" TEXT NOT NULL, "user_id" TEXT NOT NULL, "local_uri" TEXT NOT NULL, "size" INTEGER NOT NULL DEFAULT 0, "exists" INTEGER NOT NULL DEFAULT 1 CHECK ("exists" IN (0, 1)), "updated_at" INTEGER NOT NULL, PRIMARY KEY ("resource_file_id")))",
      R"(CREATE TABLE "memberships" ("id" TEXT NOT NULL, "user_id" TEXT NOT NULL, "plan_id" TEXT NULL, "tier" TEXT NOT NULL DEFAULT 'free', "status" TEXT NOT NULL DEFAULT 'active', "source" TEXT NOT NULL DEFAULT 'system', "start_at" INTEGER NULL, "expire_at" INTEGER NULL, "updated_at" INTEGER NOT NULL, PRIMARY KEY ("id")))",
      R"(CREATE TABLE "capacity_packs" ("id" TEXT NOT NULL, "user_id" TEXT NOT NULL, "plan_id" TEXT NULL, "order_id" TEXT NULL, "capacity_bytes" INTEGER NOT NULL DEFAULT 0, "start_at" INTEGER NOT NULL, "expire_at" INTEGER NOT NULL, "grace_end_at" INTEGER NULL, "status" TEXT NOT NULL DEFAULT 'active', "updated_at" INTEGER NOT NULL, PRIMARY KEY ("id")))",
      R"(CREATE TABLE "invites" ("id" TEXT NOT NULL, "inviter_user_id" TEXT NOT NULL, "invitee_user_id" TEXT NULL, "status" TEXT NOT NULL DEFAULT 'pending', "reward_days" INTEGER NOT NULL DEFAULT 0, "invite_code" TEXT NULL, "reject_reason" TEXT NULL, "created_at" INTEGER NOT NULL, "rewarded_at" INTEGER NULL, PRIMARY KEY ("id"), UNIQUE ("inviter_user_id", "invitee_user_id")))",
      R"(CREATE TABLE "ad_events" ("id" TEXT NOT NULL, "user_id" TEXT NULL, "device_id" TEXT NULL, "ad_platform" TEXT NOT NULL DEFAULT 'unknown', "ad_slot" TEXT NOT NULL DEFAULT '', "event_type" TEXT NOT NULL, "request_id" TEXT NOT NULL DEFAULT '', "idempotency_key" TEXT NOT NULL, "error_code" TEXT NULL, "network_type" TEXT NULL, "app_version" TEXT NULL, "extra_json" TEXT NULL, "occurred_at" INTEGER NOT NULL, "synced_at" INTEGER NULL, PRIMARY KEY ("id"), UNIQUE ("idempotency_key")))",
      R"(CREATE TABLE "configs" ("id" TEXT NOT NULL, "version" INTEGER NOT NULL DEFAULT 0, "payload_json" TEXT NOT NULL DEFAULT '{}', "updated_at" INTEGER NOT NULL, PRIMARY KEY ("id")))",
      R"(CREATE TABLE "subtitle_cache" ("id" TEXT NOT NULL, "user_id" TEXT NOT NULL, "resource_file_id" TEXT NOT NULL, "source_type" TEXT NOT NULL DEFAULT 'embedded', "provider_id" TEXT NULL, "language" TEXT NOT NULL DEFAULT '', "format" TEXT NOT NULL DEFAULT 'unknown', "local_uri" TEXT NULL, "expire_at" INTEGER NULL, "created_at" INTEGER NOT NULL, PRIMARY KEY ("id")))",
      R"(CREATE INDEX idx_memberships_user ON memberships (user_id))",
      R"(CREATE INDEX idx_capacity_packs_user ON capacity_packs (user_id))",
  };
  // Each step tests `>=` rather than `==`, so the steps add up: version 5 runs those for 2, 3, 4
  // and 5. Both columns here are nullable, so task rows written before the step simply read as
  // null.
  if (version >= 2)
    sql << R"(ALTER TABLE tasks ADD COLUMN "engine_task_id" TEXT NULL)"
        << R"(ALTER TABLE tasks ADD COLUMN "file_index" INTEGER NULL)";
  // SQLite refuses to add a NOT NULL column unless it has a default that is not null, hence the
  // `DEFAULT 0` on `upload_speed`. Added columns go to the end of the table, so the order in an
  // upgraded file is the order of these steps.
  if (version >= 3)
    sql << R"(CREATE TABLE "local_settings" ("key" TEXT NOT NULL, "value" TEXT NOT NULL, "updated_at" INTEGER NOT NULL, PRIMARY KEY ("key")))"
        << R"(ALTER TABLE tasks ADD COLUMN "upload_speed" INTEGER NOT NULL DEFAULT 0)";
  // Tasks stored before this step all get 0, so `created_seq` alone cannot tell them apart.
  if (version >= 4) sql << R"(ALTER TABLE tasks ADD COLUMN "created_seq" INTEGER NOT NULL DEFAULT 0)";
  // Existing tasks come out as priority `normal` and not pinned, and the default 0 meets the
  // CHECK. The two nullable columns keep "never set" distinct from a chosen value.
  if (version >= 5)
    sql << R"(ALTER TABLE tasks ADD COLUMN "priority" TEXT NOT NULL DEFAULT 'normal')"
        << R"(ALTER TABLE tasks ADD COLUMN "pinned" INTEGER NOT NULL DEFAULT 0 CHECK ("pinned" IN (0, 1)))"
        << R"(ALTER TABLE tasks ADD COLUMN "user_rank" INTEGER NULL)"
        << R"(ALTER TABLE tasks ADD COLUMN "accelerate_priority" TEXT NULL)";
  // The unique `resource_file_id` allows one vault item per file. Deleting a resource removes its
  // vault items only on a connection that has foreign keys switched on, because SQLite leaves them
  // off by default.
  if (version >= 6)
    sql << R"(CREATE TABLE "vault_items" ("id" TEXT NOT NULL, "user_id" TEXT NOT NULL, "resource_id" TEXT NOT NULL, "resource_file_id" TEXT NOT NULL, "local_file_id" TEXT NOT NULL, "name" TEXT NOT NULL DEFAULT '', "size" INTEGER NOT NULL DEFAULT 0, "type" TEXT NOT NULL DEFAULT 'other', "created_at" INTEGER NOT NULL, "updated_at" INTEGER NOT NULL, PRIMARY KEY ("id"), UNIQUE ("resource_file_id"), FOREIGN KEY (resource_id) REFERENCES resources (id) ON DELETE CASCADE))";
  // The renames keep the rows: memberships and capacity packs live on under their snapshot names.
  // SQLite keeps an index attached to a renamed table under its old index name, so the two drops
  // still find their targets after the rename. They have no IF EXISTS and would fail if the base
  // list stopped creating those indexes.
  if (version >= 7)
    sql << R"(ALTER TABLE "memberships" RENAME TO "membership_snapshot")"
        << R"(ALTER TABLE "capacity_packs" RENAME TO "capacity_snapshot")"
        << R"(CREATE TABLE "ad_reward_grants" ("id" TEXT NOT NULL, "user_id" TEXT NOT NULL, "kind" TEXT NOT NULL, "value" INTEGER NOT NULL DEFAULT 1, "ad_slot" TEXT NOT NULL DEFAULT '', "ad_platform" TEXT NOT NULL DEFAULT 'unknown', "verification_id" TEXT NOT NULL, "server_verified_at" INTEGER NOT NULL, "granted_at" INTEGER NOT NULL, "expires_at" INTEGER NOT NULL, "revoked_at" INTEGER NULL, "extra_json" TEXT NULL, "created_at" INTEGER NOT NULL, PRIMARY KEY ("id"), UNIQUE ("verification_id")))"
        << R"(ALTER TABLE invites ADD COLUMN "invitee_device_id" TEXT NULL)"
        << R"(ALTER TABLE invites ADD COLUMN "signup_source" TEXT NULL)"
        << "DROP INDEX idx_memberships_user"
        << "DROP INDEX idx_capacity_packs_user";
  // AUTOINCREMENT is only allowed on a column declared INTEGER PRIMARY KEY, so the key is written
  // inline here instead of as a closing clause. The unique pair gives an event one value per
  // property key. No foreign key links properties to events, so deleting an event leaves its
  // properties in place.
  if (version >= 8)
    sql << R"(CREATE TABLE "analytics_events" ("id" TEXT NOT NULL, "user_id" TEXT NULL, "device_id" TEXT NULL, "name" TEXT NOT NULL, "session_id" TEXT NULL, "platform" TEXT NULL, "app_version" TEXT NULL, "network_type" TEXT NULL, "attempts" INTEGER NOT NULL DEFAULT 0, "occurred_at" INTEGER NOT NULL, "synced_at" INTEGER NULL, "last_attempt_at" INTEGER NULL, PRIMARY KEY ("id")))"
        << R"(CREATE TABLE "analytics_event_properties" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "event_id" TEXT NOT NULL, "key" TEXT NOT NULL, "value" TEXT NOT NULL, UNIQUE ("event_id", "key")))";
  // This `messages` table has `read` but no `pinned` column. The app's own declaration knows
  // `pinned`, so files at version 9 or 10 test that it gets added.
  if (version >= 9)
    sql << R"(CREATE TABLE "messages" ("id" TEXT NOT NULL, "user_id" TEXT NOT NULL, "type" TEXT NOT NULL, "title" TEXT NOT NULL, "body" TEXT NOT NULL, "route" TEXT NULL, "audience" TEXT NULL, "campaign_id" TEXT NULL, "read" INTEGER NOT NULL DEFAULT 0 CHECK ("read" IN (0, 1)), "read_at" INTEGER NULL, "published_at" INTEGER NOT NULL, "expires_at" INTEGER NULL, "synced_at" INTEGER NULL, "updated_at" INTEGER NOT NULL, PRIMARY KEY ("id")))";
  // Amounts start at 0 and dates at null, so an invite from before this step reads as having no
  // crystal rewards. The older `reward_days` column stays beside the new ones.
  if (version >= 10)
    sql << R"(ALTER TABLE invites ADD COLUMN "reward_first_crystal" INTEGER NOT NULL DEFAULT 0)"
        << R"(ALTER TABLE invites ADD COLUMN "reward_retention_crystal" INTEGER NOT NULL DEFAULT 0)"
        << R"(ALTER TABLE invites ADD COLUMN "first_rewarded_at" INTEGER NULL)"
        << R"(ALTER TABLE invites ADD COLUMN "retention_due_at" INTEGER NULL)"
        << R"(ALTER TABLE invites ADD COLUMN "retention_rewarded_at" INTEGER NULL)";
  sql << QStringLiteral("PRAGMA user_version = %1").arg(version);
  return sql;
}

}  // namespace ovra::db::testing
