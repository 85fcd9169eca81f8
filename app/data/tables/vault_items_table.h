/*
 * Declares the vault_items table, with metadata and row type from one column list and no
 * companion. The schema adds two rules to the id key: a resource file appears at most once, and
 * resource_id must refer to a row in resources.
 */
#pragma once
// Table vault_items: vault entries; they go with their resource.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_VAULT_ITEMS_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(userId, "user_id", Text, NotNull, nullptr, false) \
  X(resourceId, "resource_id", Text, NotNull, nullptr, false) \
  X(resourceFileId, "resource_file_id", Text, NotNull, nullptr, false) \
  X(localFileId, "local_file_id", Text, NotNull, nullptr, false) \
  X(name, "name", Text, NotNull, "''", false) \
  X(size, "size", Integer, NotNull, "0", false) \
  X(type, "type", Text, NotNull, "'other'", false) \
  X(createdAt, "created_at", DateTime, NotNull, nullptr, false) \
  X(updatedAt, "updated_at", DateTime, NotNull, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kVaultItemsColumns, OVRA_DB_VAULT_ITEMS_COLUMNS)
OVRA_DB_ROW(VaultItemRow, kVaultItemsColumns, OVRA_DB_VAULT_ITEMS_COLUMNS)

inline const TableSchema kVaultItemsSchema{"vault_items",
                                           kVaultItemsColumns,
                                           {"id"},
                                           {{"resource_file_id"}},
                                           {"FOREIGN KEY (resource_id) REFERENCES resources (id) ON DELETE CASCADE"},
                                           {"resources"}};
// The unique resource_file_id ignores user_id, so a second user cannot add the same file. The
// cascade follows a real delete in resources; a soft delete there leaves the items.
// resource_file_id and local_file_id have no foreign key, so removing those targets does not
// remove the item.
OVRA_DB_TABLE_CLASS(VaultItemsTable, VaultItemRow, void, kVaultItemsSchema)

}  // namespace ovra::db
