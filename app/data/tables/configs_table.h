/*
 * Declares the configs table and a factory that fills a complete companion for its fixed row. The
 * payload is kept as JSON text beside its version number, so this table does not depend on the
 * fields inside the payload.
 */
#pragma once
// Table configs: the last remote configuration, one row "client".

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_CONFIGS_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(version, "version", Integer, NotNull, "0", false) \
  X(payloadJson, "payload_json", Text, NotNull, "'{}'", false) \
  X(updatedAt, "updated_at", DateTime, NotNull, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kConfigsColumns, OVRA_DB_CONFIGS_COLUMNS)
OVRA_DB_ROW(ConfigRow, kConfigsColumns, OVRA_DB_CONFIGS_COLUMNS)
// The cache keeps one row, "client".
OVRA_DB_COMPANION(
    ConfigsCompanion, kConfigsColumns, OVRA_DB_CONFIGS_COLUMNS,
    static ConfigsCompanion forClient(qint64 version, const QString &payload, const QDateTime &time) {
      ConfigsCompanion values;
      // The id is the key, so the next configuration meets the row already stored: it has to be
      // written as an update or replacement, since a plain insert would conflict.
      values.id = QStringLiteral("client");
      values.version = version;
      values.payloadJson = payload;
      // updated_at has no default, so the caller's time is what makes the row complete.
      values.updatedAt = time;
      return values;
    })

inline const TableSchema kConfigsSchema{"configs", kConfigsColumns, {"id"}, {}, {}, {}};
OVRA_DB_TABLE_CLASS(ConfigsTable, ConfigRow, ConfigsCompanion, kConfigsSchema)

}  // namespace ovra::db
