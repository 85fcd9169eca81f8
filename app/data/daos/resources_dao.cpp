/*
 * Stores resources and their files, and takes in merged rows without losing local edits made
 * meanwhile. Deletion is soft: markDeleted leaves a row that findActiveByInfoHash, listByUser and
 * countActive skip, while findLatestByInfoHash, latestByInfoHashes and listForSync still return
 * it. Local edits set updated_at along with their own column, and insertMergedResources compares
 * these columns with the row the merge started from before it writes. rekeyResource moves a
 * resource, with its files, tasks and vault items, to a new id.
 */
#include "app/data/daos/resources_dao.h"

#include "app/data/daos/in_list_slices.h"

namespace ovra::db {

QCoro::Task<void> ResourcesDao::insertResource(ResourcesCompanion values) {
  const ResourcesTable *table = &resources();
  auto job = [table, values](Connection &c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); };
  return db().run(job);
}

namespace {

// Every column a local edit writes; the id is left out, since a merge may have re-keyed the row.
bool editedSince(const ResourceRow &stored, const ResourceRow &basis) {
  // These are the columns written by markDeleted, updateName and updateVaultFlag. Comparing more
  // than updated_at catches an edit that carries the same time as the basis, such as a rename at
  // an equal timestamp.
  return stored.updatedAt != basis.updatedAt || stored.deletedAt != basis.deletedAt || stored.status != basis.status ||
         stored.name != basis.name || stored.vaultFlag != basis.vaultFlag;
}

}  // namespace

QCoro::Task<qint64> ResourcesDao::insertMergedResources(std::vector<MergedResource> rows) {
  const ResourcesTable *table = &resources();
  auto job = [table, rows](Connection &c) -> qint64 {
    qint64 left = 0;
    for (const MergedResource &r : rows) {
      // A row without a basis skips the check and is written over whatever is stored under its id.
      if (r.basis) {
        // The lookup uses the id of the new values, so a re-key must already be stored when this
        // runs; otherwise the row is not found and is left out. Check and write share one
        // transaction, so no edit can come between them.
        const std::optional<ResourceRow> stored = c.selectSingle<ResourceRow>(
            QStringLiteral("SELECT * FROM \"resources\" WHERE \"id\" = ?"), {r.values.id.value()});
        // A missing row counts as changed: the merge had read it, so it has gone since then and
        // must not be brought back.
        if (!stored || editedSince(*stored, *r.basis)) {
          // Skipping a row does not undo the others. Of three rows with one edited meanwhile, two
          // are written and the result is 1; a result of 0 means that the whole batch was written.
          ++left;
          continue;
        }
      }
      c.insert(*table, r.values, InsertMode::UpsertOnPrimaryKey);
    }
    return left;
  };
  return db().transaction(job);
}

QCoro::Task<void> ResourcesDao::insertResourceFiles(std::vector<ResourceFilesCompanion> files) {
  const ResourceFilesTable *table = &resourceFiles();
  auto job = [table, files](Connection &c) {
    for (const ResourceFilesCompanion &f : files) c.insert(*table, f, InsertMode::Plain);
  };
  // One transaction for the list: if a file fails to insert, none of the files from this call
  // stay.
  return db().transaction(job);
}

QCoro::Task<std::optional<ResourceRow>> ResourcesDao::findById(QString id) {
  auto job = [id](Connection &c) {
    return c.selectSingle<ResourceRow>(QStringLiteral("SELECT * FROM \"resources\" WHERE \"id\" = ?"), {id});
  };
  return db().run(job);
}

QCoro::Task<std::optional<ResourceRow>> ResourcesDao::findActiveByInfoHash(QString infoHash, QString userId) {
  auto job = [infoHash, userId](Connection &c) {
    return c.selectSingle<ResourceRow>(QStringLiteral("SELECT * FROM \"resources\" WHERE \"user_id\" = ? AND "
                                                      "\"info_hash\" = ? AND \"deleted_at\" IS NULL"),
                                       {userId, infoHash});
  };
  return db().run(job);
}

QCoro::Task<std::optional<ResourceRow>> ResourcesDao::findLatestByInfoHash(QString infoHash, QString userId) {
  auto job = [infoHash, userId](Connection &c) {
    // Deleted rows take part here: a resource deleted today wins over an active one last updated
    // yesterday.
    return c.selectSingle<ResourceRow>(QStringLiteral("SELECT * FROM \"resources\" WHERE \"user_id\" = ? AND "
                                                      "\"info_hash\" = ? ORDER BY \"updated_at\" DESC LIMIT 1"),
                                       {userId, infoHash});
  };
  return db().run(job);
}

QCoro::Task<QHash<QString, ResourceRow>> ResourcesDao::latestByInfoHashes(QString userId, QStringList infoHashes) {
  auto job = [userId, infoHashes](Connection &c) {
    QHash<QString, ResourceRow> out;
    forEachInListSlice(infoHashes, [&](const QStringList &slice) {
      // The user id is bound again for each slice, so a full slice binds 501 values.
      SqlParams params{userId};
      for (const QString &hash : slice) params.push_back(hash);
      const auto rows = c.selectRows<ResourceRow>(
          QStringLiteral("SELECT * FROM \"resources\" WHERE \"user_id\" = ? AND \"info_hash\" IN (") +
              placeholders(slice.size()) + QStringLiteral(") ORDER BY \"updated_at\" DESC"),
          params);
      // Newest first: the first row of each hash is its latest.
      for (const ResourceRow &row : rows) {
        // The order holds only within one slice. That is enough, because a hash reaches two slices
        // only if it is listed twice, and the row found first then stays.
        if (!out.contains(row.infoHash)) out.insert(row.infoHash, row);
      }
    });
    return out;
  };
  return db().run(job);
}

QCoro::Task<std::vector<ResourceRow>> ResourcesDao::listByUser(QString userId, qint64 limit, bool includeVaulted,
                                                               bool vaultOnly) {
  auto job = [userId, limit, includeVaulted, vaultOnly](Connection &c) {
    // Three fixed statements; the flags choose one, they are never spliced into SQL.
    QString vault;
    // vaultOnly wins over includeVaulted: with both set, only vaulted rows are returned. With
    // neither set, only rows outside the vault are.
    if (vaultOnly) {
      vault = QStringLiteral(" AND \"vault_flag\" = 1");
    } else if (!includeVaulted) {
      vault = QStringLiteral(" AND \"vault_flag\" = 0");
    }
    // SQLite takes a negative LIMIT as no limit, so the clamp makes -1 return no rows instead of
    // the whole list.
    return c.selectRows<ResourceRow>(QStringLiteral("SELECT * FROM \"resources\" WHERE \"user_id\" = ? AND "
                                                    "\"deleted_at\" IS NULL") +
                                         vault + QStringLiteral(" ORDER BY \"updated_at\" DESC LIMIT ?"),
                                     {userId, std::max<qint64>(limit, 0)});
  };
  return db().run(job);
}

QCoro::Task<std::vector<ResourceRow>> ResourcesDao::listForSync(QString userId) {
  auto job = [userId](Connection &c) {
    // Deleted rows are included, so a sync can see deletions too. Beyond the 200 most recently
    // updated rows, older ones are left out.
    return c.selectRows<ResourceRow>(
        QStringLiteral("SELECT * FROM \"resources\" WHERE \"user_id\" = ? ORDER BY \"updated_at\" DESC LIMIT 200"),
        {userId});
  };
  return db().run(job);
}

QCoro::Task<qint64> ResourcesDao::countActive(QString userId) {
  auto job = [userId](Connection &c) -> qint64 {
    const ResultRows rows = c.select(
        QStringLiteral("SELECT COUNT(\"id\") FROM \"resources\" WHERE \"user_id\" = ? AND \"deleted_at\" IS NULL"),
        {userId});
    return rows.empty() || isNull(rows.front().at(0)) ? 0 : readInteger(rows.front().at(0));
  };
  return db().run(job);
}

QCoro::Task<std::vector<ResourceFileRow>> ResourcesDao::filesOfResource(QString resourceId) {
  auto job = [resourceId](Connection &c) {
    return c.selectRows<ResourceFileRow>(
        QStringLiteral("SELECT * FROM \"resource_files\" WHERE \"resource_id\" = ? ORDER BY \"file_index\" ASC"),
        {resourceId});
  };
  return db().run(job);
}

QCoro::Task<std::optional<ResourceFileRow>> ResourcesDao::findFile(QString id) {
  auto job = [id](Connection &c) {
    return c.selectSingle<ResourceFileRow>(QStringLiteral("SELECT * FROM \"resource_files\" WHERE \"id\" = ?"), {id});
  };
  return db().run(job);
}

QCoro::Task<QHash<QString, ResourceFileRow>> ResourcesDao::resourceFilesByIds(QStringList ids) {
  auto job = [ids](Connection &c) {
    QHash<QString, ResourceFileRow> out;
    // Ids without a stored file are absent from the map, so callers must expect fewer entries than
    // ids.
    forEachInListSlice(ids, [&](const QStringList &slice) {
      const auto rows =
          c.selectRows<ResourceFileRow>(QStringLiteral("SELECT * FROM \"resource_files\" WHERE \"id\" IN (") +
                                            placeholders(slice.size()) + QLatin1Char(')'),
                                        textParams(slice));
      for (const ResourceFileRow &row : rows) out.insert(row.id, row);
    });
    return out;
  };
  return db().run(job);
}

QCoro::Task<void> ResourcesDao::setFilesDownloadStatus(QString status, QStringList ids, QDateTime updatedAt) {
  auto job = [status, ids, updatedAt](Connection &c) {
    forEachInListSlice(ids, [&](const QStringList &slice) {
      // Status and time are bound anew for each slice and come first, because their marks stand
      // before the IN list.
      SqlParams params{status, toSql(updatedAt)};
      for (const QString &id : slice) params.push_back(id);
      c.execute(QStringLiteral(
                    "UPDATE \"resource_files\" SET \"download_status\" = ?, \"updated_at\" = ? WHERE \"id\" IN (") +
                    placeholders(slice.size()) + QLatin1Char(')'),
                params);
    });
  };
  // The transaction joins the slices: 700 ids run as updates of 500 and 200 that take effect
  // together or not at all.
  return db().transaction(job);
}

QCoro::Task<void> ResourcesDao::updateFileStatus(QString id, QString status, QDateTime updatedAt) {
  auto job = [id, status, updatedAt](Connection &c) {
    c.execute(
        QStringLiteral("UPDATE \"resource_files\" SET \"download_status\" = ?, \"updated_at\" = ? WHERE \"id\" = ?"),
        {status, toSql(updatedAt), id});
  };
  return db().run(job);
}

QCoro::Task<std::optional<QString>> ResourcesDao::resourceIdOfFilesWrittenAs(QString oldId) {
  auto job = [oldId](Connection &c) -> std::optional<QString> {
    // An empty id would leave "_" as the prefix and match unrelated files whose ids start with it.
    if (oldId.isEmpty()) return std::nullopt;
    // A prefix compare, not LIKE: ids may hold "%" or "_" themselves.
    const QString prefix = oldId + QLatin1Char('_');
    // For the old id "r1" the first three characters of each file id are compared with "r1_". A
    // file "r1_0" whose resource_id is now "r9" gives "r9"; files still under "r1" are excluded,
    // so a resource that was not moved gives no result.
    const ResultRows rows = c.select(QStringLiteral("SELECT \"resource_id\" FROM \"resource_files\" WHERE "
                                                    "substr(\"id\", 1, ?) = ? AND \"resource_id\" <> ? LIMIT 1"),
                                     {qint64(prefix.size()), prefix, oldId});
    if (rows.empty() || isNull(rows.front().at(0))) return std::nullopt;
    return readText(rows.front().at(0));
  };
  return db().run(job);
}

QCoro::Task<QStringList> ResourcesDao::completedTaskFileIds(QString userId, qint64 limit) {
  auto job = [userId, limit](Connection &c) {
    QStringList out;
    // Tasks without a user are included for whichever user asks. The limit counts tasks, not
    // distinct files, so a file with two completed tasks takes two places.
    const ResultRows rows =
        c.select(QStringLiteral("SELECT \"resource_file_id\" FROM \"tasks\" WHERE \"status\" = 'completed' "
                                "AND (\"user_id\" IS NULL OR \"user_id\" = ?) "
                                "ORDER BY \"updated_at\" DESC LIMIT ?"),
                 {userId, limit});
    for (const ResultRow &row : rows) out << readText(row.at(0));
    return out;
  };
  return db().run(job);
}

QCoro::Task<void> ResourcesDao::rekeyResource(QString oldId, QString newId) {
  auto job = [oldId, newId](Connection &c) {
    if (oldId == newId) return;
    c.transaction([&](Connection &tx) {
      // The new id is written to the parent before its children follow; the check waits for the commit.
      tx.execute(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
      // A new id that already belongs to another resource clashes on the primary key here and
      // undoes the move; two resources are not joined. updated_at stays as it is, so editedSince
      // does not take a re-key for a local edit.
      tx.execute(QStringLiteral("UPDATE \"resources\" SET \"id\" = ? WHERE \"id\" = ?"), {newId, oldId});
      // Only the reference changes. The files' own ids keep the old prefix, which
      // resourceIdOfFilesWrittenAs depends on to find where a resource went.
      tx.execute(QStringLiteral("UPDATE \"resource_files\" SET \"resource_id\" = ? WHERE \"resource_id\" = ?"),
                 {newId, oldId});
      tx.execute(QStringLiteral("UPDATE \"tasks\" SET \"resource_id\" = ? WHERE \"resource_id\" = ?"), {newId, oldId});
      // A vault item of the old id would otherwise fail the deferred check and abort the move.
      tx.execute(QStringLiteral("UPDATE \"vault_items\" SET \"resource_id\" = ? WHERE \"resource_id\" = ?"),
                 {newId, oldId});
    });
  };
  return db().run(job);
}

QCoro::Task<void> ResourcesDao::markDeleted(QString id, QDateTime now) {
  auto job = [id, now](Connection &c) {
    // Both times are the same, so the deletion also counts as the row's latest change in lists
    // ordered by updated_at. Files and tasks of the resource are not touched.
    c.execute(QStringLiteral("UPDATE \"resources\" SET \"status\" = 'deleted', \"updated_at\" = ?, "
                             "\"deleted_at\" = ? WHERE \"id\" = ?"),
              {toSql(now), toSql(now), id});
  };
  return db().run(job);
}

QCoro::Task<qint64> ResourcesDao::updateName(QString id, QString name, QDateTime now) {
  auto job = [id, name, now](Connection &c) {
    // The returned row count lets the caller tell an unknown id, which gives 0, from a stored one,
    // which gives 1.
    return c.execute(QStringLiteral("UPDATE \"resources\" SET \"name\" = ?, \"updated_at\" = ? WHERE \"id\" = ?"),
                     {name, toSql(now), id});
  };
  return db().run(job);
}

QCoro::Task<qint64> ResourcesDao::updateVaultFlag(QString id, QDateTime now, bool flag) {
  auto job = [id, now, flag](Connection &c) {
    // The new updated_at makes the switch visible to editedSince, so a merge based on the earlier
    // row will not overwrite it.
    return c.execute(QStringLiteral("UPDATE \"resources\" SET \"vault_flag\" = ?, \"updated_at\" = ? WHERE \"id\" = ?"),
                     {toSql(flag), toSql(now), id});
  };
  return db().run(job);
}

}  // namespace ovra::db
