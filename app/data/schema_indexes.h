#pragma once
// The named indexes of the schema, made sure of on every open.

#include <QString>
#include <array>
#include <vector>

namespace ovra::db {

struct TableSchema;

inline constexpr std::array<const char *, 23> kIndexStatements{
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_resources_active_info_hash ON resources (user_id, info_hash) WHERE "
    "deleted_at IS NULL",
    "CREATE INDEX IF NOT EXISTS idx_resources_user_updated ON resources (user_id, updated_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_resources_vault ON resources (user_id, vault_flag)",
    "CREATE INDEX IF NOT EXISTS idx_resource_files_resource ON resource_files (resource_id, file_index)",
    "CREATE INDEX IF NOT EXISTS idx_resource_files_status ON resource_files (resource_id, download_status)",
    "CREATE INDEX IF NOT EXISTS idx_tasks_status ON tasks (status, updated_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_tasks_resource_file ON tasks (resource_file_id)",
    "CREATE INDEX IF NOT EXISTS idx_tasks_engine ON tasks (engine_task_id)",
    "CREATE INDEX IF NOT EXISTS idx_local_files_user ON local_files (user_id, \"exists\")",
    "CREATE INDEX IF NOT EXISTS idx_membership_snapshot_user ON membership_snapshot (user_id, expire_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_capacity_snapshot_user ON capacity_snapshot (user_id, expire_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_invites_inviter ON invites (inviter_user_id, status)",
    "CREATE INDEX IF NOT EXISTS idx_invites_invitee ON invites (invitee_user_id)",
    "CREATE INDEX IF NOT EXISTS idx_ad_events_pending ON ad_events (synced_at, occurred_at)",
    "CREATE INDEX IF NOT EXISTS idx_ad_reward_grants_user ON ad_reward_grants (user_id, expires_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_subtitle_cache_file ON subtitle_cache (resource_file_id, language)",
    "CREATE INDEX IF NOT EXISTS idx_analytics_events_pending ON analytics_events (synced_at, occurred_at)",
    "CREATE INDEX IF NOT EXISTS idx_analytics_events_name ON analytics_events (name, occurred_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_analytics_event_properties_event ON analytics_event_properties (event_id)",
    "CREATE INDEX IF NOT EXISTS idx_vault_items_resource ON vault_items (user_id, resource_id)",
    "CREATE INDEX IF NOT EXISTS idx_messages_user ON messages (user_id, published_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_messages_unread ON messages (user_id, \"read\")",
    // Newest first over every task (the recovery's scan, the transfer list) without sorting the table.
    "CREATE INDEX IF NOT EXISTS idx_tasks_updated ON tasks (updated_at DESC, id)",
};

// Keeps two active tasks from pointing at the same file of one engine torrent.
inline constexpr const char *kActiveTaskFileIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_tasks_active_file ON tasks (engine_task_id, file_index) WHERE status IN "
    "('waiting','parsing','queued','downloading','paused','verifying')";

// The index name of a CREATE INDEX statement, for the log; the whole statement when none is found.
QString indexNameOf(const QString &statement);

// Every table in the order of the table list.
const std::vector<const TableSchema *> &allTableSchemas();

}  // namespace ovra::db
