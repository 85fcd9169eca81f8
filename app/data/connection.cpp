/*
 * Runs SQL on one SQLite connection and reports which tables changed. Each statement is prepared
 * once and cached with the tables it reads and writes, which the authorizer callback collects
 * during the prepare. Running it binds the values, steps, resets it for the next run, and adds its
 * tables to the tracked reads or pending writes. Pending writes reach the listener right after a
 * statement outside a transaction, or after the outermost COMMIT; a rollback discards them. Insert
 * and update helpers build their SQL text and go through execute.
 */
#include "app/data/connection.h"

#include "app/data/core_bridge.h"

#include <sqlite3.h>
#include <QFile>

namespace ovra::db {

namespace connection_detail {
constexpr size_t kStatementCacheLimit = 256;
bool isInternalTable(const char *name) {
  // "excluded" is the name an upsert gives to the row it could not insert, not a real table. Some
  // authorizer actions pass no name at all.
  return !name || qstrncmp(name, "sqlite_", 7) == 0 || qstrcmp(name, "excluded") == 0;
}
}  // namespace connection_detail

Connection::Connection(QString path) : path_(std::move(path)) {}

Connection::~Connection() { close(); }

void Connection::open() {
  if (db_) return;
  sqlite3 *handle = nullptr;
  const QByteArray encoded = QFile::encodeName(path_);
  // One thread uses the connection (see the header): SQLite's own lock around every call is not needed.
  const int rc = sqlite3_open_v2(encoded.constData(), &handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. The handle is null if
    // SQLite could not allocate it, and closing null does nothing.
    const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close(handle);
    throwDatabaseError(QStringLiteral("cannot open database: ") + message);
  }
  db_ = handle;
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_set_authorizer(db_, &Connection::authorize, this);
}

void Connection::close() {
  // Statements are finalized first; sqlite3_close_v2 would otherwise keep the connection alive
  // until the last one is gone.
  clearCache();
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  depth_ = 0;
  pendingWrites_.clear();
}

void Connection::clearCache() {
  for (auto &[sql, cached] : cache_) sqlite3_finalize(cached.stmt);
  cache_.clear();
}

// SQLite calls this while compiling a statement; for the actions handled here `a` is the table
// name. It records and allows everything. SQLite may also recompile a statement during a step
// after a schema change; preparing_ is null then and the sets stay as first collected.
int Connection::authorize(void *self, int action, const char *a, const char *, const char *, const char *) {
  auto *conn = static_cast<Connection *>(self);
  Cached *target = conn->preparing_;
  if (!target || connection_detail::isInternalTable(a)) return SQLITE_OK;
  switch (action) {
    case SQLITE_READ:
      target->reads.insert(QString::fromUtf8(a));
      break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      target->writes.insert(QString::fromUtf8(a));
      break;
    default:
      break;
  }
  return SQLITE_OK;
}

Connection::Cached &Connection::prepare(const QString &sql) {
  if (!db_) throwDatabaseError(QStringLiteral("database is not open"), sql);
  const std::string key = sql.toStdString();
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  // A full cache is emptied as a whole, which finalizes its statements. A reference returned by
  // prepare is therefore valid until the next clearCache.
  if (cache_.size() >= connection_detail::kStatementCacheLimit) clearCache();
  Cached cached;
  preparing_ = &cached;
  const int rc = sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                                    &cached.stmt, nullptr);
  preparing_ = nullptr;
  if (rc != SQLITE_OK) {
    sqlite3_finalize(cached.stmt);
    fail(sql);
  }
  return cache_.emplace(key, std::move(cached)).first->second;
}

void Connection::bindAll(sqlite3_stmt *stmt, const SqlParams &params, const QString &sql) {
  const int expected = sqlite3_bind_parameter_count(stmt);
  // Too few values would otherwise go unnoticed, since SQLite treats an unbound parameter as NULL.
  if (expected != static_cast<int>(params.size()))
    throwDatabaseError(QStringLiteral("statement expects %1 values, got %2").arg(expected).arg(params.size()), sql);
  for (int i = 0; i < expected; ++i) {
    const SqlValue &v = params[static_cast<size_t>(i)];
    int rc = SQLITE_OK;
    if (auto n = std::get_if<qint64>(&v)) {
      rc = sqlite3_bind_int64(stmt, i + 1, *n);
    } else if (auto d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, i + 1, *d);
    } else if (auto s = std::get_if<QString>(&v)) {
      const QByteArray utf8 = s->toUtf8();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, because `utf8` is gone before the statement
      // is stepped. Parameters count from 1, hence i + 1.
      rc = sqlite3_bind_text(stmt, i + 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(stmt, i + 1);
    }
    if (rc != SQLITE_OK) fail(sql);
  }
}

void Connection::fail(const QString &sql) {
  const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("database is not open");
  const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE;
  throwDatabaseError(QStringLiteral("%1 (code %2)").arg(message).arg(code), sql);
}

void Connection::throwTooManyRows(const QString &sql) {
  throwDatabaseError(QStringLiteral("Too many elements: expected at most one row"), sql);
}

ResultRows Connection::select(const QString &sql, const SqlParams &params) {
  ResultRows rows;
  selectEach(sql, params, [&rows](ResultRow &row) { rows.push_back(std::move(row)); });
  return rows;
}

void Connection::selectEach(const QString &sql, const SqlParams &params,
                            const std::function<void(ResultRow &)> &onRow) {
  Cached &cached = prepare(sql);
  sqlite3_stmt *stmt = cached.stmt;
  bindAll(stmt, params, sql);
  std::shared_ptr<ResultRow::Names> names;
  const int count = sqlite3_column_count(stmt);
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
      const int code = sqlite3_extended_errcode(db_);
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
      throwDatabaseError(QStringLiteral("%1 (code %2)").arg(message).arg(code), sql);
    }
    if (!names) {
      names = std::make_shared<ResultRow::Names>();
      for (int i = 0; i < count; ++i) names->insert(QString::fromUtf8(sqlite3_column_name(stmt, i)), i);
    }
    std::vector<SqlValue> values;
    values.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
          values.emplace_back(static_cast<qint64>(sqlite3_column_int64(stmt, i)));
          break;
        case SQLITE_FLOAT:
          values.emplace_back(sqlite3_column_double(stmt, i));
          break;
        case SQLITE_NULL:
          values.emplace_back(SqlNull{});
          break;
        default: {
          // Text and blobs both land here and are decoded as UTF-8. The text is fetched before its
          // length, so that the byte count describes the UTF-8 form.
          const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
          values.emplace_back(QString::fromUtf8(text, sqlite3_column_bytes(stmt, i)));
        }
      }
    }
    ResultRow row(names, std::move(values));
    try {
      onRow(row);
    } catch (...) {
      // The statement is cached: it goes back ready for its next run whatever the caller threw.
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
      throw;
    }
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (tracking_) trackedReads_.unite(cached.reads);
  // A select can write too, through RETURNING. sqlite3_changes64 keeps the count of the last
  // INSERT, UPDATE or DELETE, so it means something just for statements that write; testing
  // `writes` first keeps a plain read from picking up an older count.
  if (!cached.writes.isEmpty() && sqlite3_changes64(db_) > 0) noteWrites(cached);
  if (depth_ == 0) flushChanges();
}

qint64 Connection::execute(const QString &sql, const SqlParams &params) {
  Cached &cached = prepare(sql);
  sqlite3_stmt *stmt = cached.stmt;
  bindAll(stmt, params, sql);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    const int code = sqlite3_extended_errcode(db_);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    throwDatabaseError(QStringLiteral("%1 (code %2)").arg(message).arg(code), sql);
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  qint64 changes = 0;
  if (!cached.writes.isEmpty()) {
    changes = sqlite3_changes64(db_);
    if (changes > 0) noteWrites(cached);
  }
  if (tracking_) trackedReads_.unite(cached.reads);
  if (depth_ == 0) flushChanges();
  return changes;
}

void Connection::noteWrites(const Cached &cached) {
  for (const QString &table : cached.writes) {
    pendingWrites_.insert(table);
    // Tables listed in cascades_ under the written one are marked as well, whether the write was
    // an insert, update or delete.
    for (const QString &child : cascades_.value(table)) pendingWrites_.insert(child);
  }
}

void Connection::flushChanges() {
  if (pendingWrites_.isEmpty()) return;
  QSet<QString> written;
  // The set is emptied before the listener runs, so a statement the listener might run here would
  // not report the same tables again.
  written.swap(pendingWrites_);
  if (listener_) listener_(written);
}

namespace connection_detail {
QString quoted(const char *name) { return QLatin1Char('"') + QString::fromUtf8(name) + QLatin1Char('"'); }
}  // namespace connection_detail

// Returns the number of rows changed, not a row id; OrIgnore gives 0 for a skipped row. An upsert
// of id and name on key id ends in ON CONFLICT("id") DO UPDATE SET "id" = "excluded"."id", "name"
// = "excluded"."name". Columns left out of `columns` keep their stored values on a conflict.
qint64 Connection::insertColumns(const TableBase &table, const BoundColumns &columns, InsertMode mode) {
  QStringList names;
  QStringList marks;
  SqlParams params;
  for (const BoundColumn &c : columns) {
    names << connection_detail::quoted(c.column->name);
    marks << QStringLiteral("?");
    params.push_back(c.value);
  }
  QString sql =
      mode == InsertMode::OrIgnore ? QStringLiteral("INSERT OR IGNORE INTO ") : QStringLiteral("INSERT INTO ");
  sql += QLatin1Char('"') + table.name() + QLatin1Char('"');
  if (columns.empty()) {
    sql += QStringLiteral(" DEFAULT VALUES");
  } else {
    sql += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
           marks.join(QStringLiteral(", ")) + QLatin1Char(')');
  }
  if (mode == InsertMode::UpsertOnPrimaryKey) {
    QStringList key;
    for (const QString &k : table.primaryKey()) key << QLatin1Char('"') + k + QLatin1Char('"');
    QStringList sets;
    for (const BoundColumn &c : columns) {
      const QString q = connection_detail::quoted(c.column->name);
      sets << q + QStringLiteral(" = \"excluded\".") + q;
    }
    sql += QStringLiteral(" ON CONFLICT(") + key.join(QStringLiteral(", ")) + QLatin1Char(')');
    sql += sets.isEmpty() ? QStringLiteral(" DO NOTHING")
                          : QStringLiteral(" DO UPDATE SET ") + sets.join(QStringLiteral(", "));
  }
  return execute(sql, params);
}

qint64 Connection::updateColumns(const TableBase &table, const BoundColumns &columns, const QString &where,
                                 const SqlParams &whereParams) {
  if (columns.empty()) return 0;
  QStringList sets;
  SqlParams params;
  for (const BoundColumn &c : columns) {
    sets << connection_detail::quoted(c.column->name) + QStringLiteral(" = ?");
    params.push_back(c.value);
  }
  // The SET marks come before those of the WHERE text, so its values go last: two columns and one
  // id bind as 1, 2 and 3. An empty `where` updates every row.
  params.insert(params.end(), whereParams.begin(), whereParams.end());
  QString sql =
      QStringLiteral("UPDATE \"") + table.name() + QStringLiteral("\" SET ") + sets.join(QStringLiteral(", "));
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  return execute(sql, params);
}

void Connection::beginTransaction() {
  if (depth_ == 0) {
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not
    // halfway through the job. If it throws, depth_ is still 0. Nested calls just raise the count;
    // there are no savepoints.
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    rollbackOnly_ = false;
  }
  ++depth_;
}

// A failed inner level dooms the whole transaction. With depth 2, an inner failure sets
// rollbackOnly_ and leaves depth 1; the outer end, even with ok true, then rolls back and throws,
// so its caller does not take the work as saved.
void Connection::endTransaction(bool ok) {
  if (!ok) rollbackOnly_ = true;
  if (--depth_ > 0) return;
  if (rollbackOnly_) {
    // Cleared first because depth_ is already 0: execute would otherwise report the discarded
    // writes after ROLLBACK. For COMMIT that same flush is what delivers them.
    pendingWrites_.clear();
    try {
      execute(QStringLiteral("ROLLBACK"));
    } catch (...) {
      // SQLite may already have rolled back (a full disk or an I/O error does that by itself).
    }
    if (ok) throwDatabaseError(QStringLiteral("transaction rolled back after a failed inner step"));
    return;
  }
  try {
    execute(QStringLiteral("COMMIT"));
  } catch (...) {
    pendingWrites_.clear();
    try {
      // A COMMIT that fails, for example on a busy database, can leave the transaction open, and
      // the next BEGIN would then fail. A failure of this ROLLBACK is swallowed so that the COMMIT
      // error is the one rethrown.
      execute(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
    throw;
  }
}

int Connection::userVersion() {
  const ResultRows rows = select(QStringLiteral("PRAGMA user_version;"));
  // A new file reports 0, which runOpenCallbacks takes as the sign to create the schema.
  return rows.empty() ? 0 : static_cast<int>(readInteger(rows.front().at(0)));
}

void Connection::setUserVersion(int version) {
  // A number of our own, not input: PRAGMA takes no bound parameters.
  execute(QStringLiteral("PRAGMA user_version = %1;").arg(version));
}

// Used in a pair with endReadTracking around one query. Table names come from the cached
// statements, so a statement that was prepared long ago still counts. Pairs do not nest: a second
// begin drops what was collected.
void Connection::beginReadTracking() {
  tracking_ = true;
  trackedReads_.clear();
}

QSet<QString> Connection::endReadTracking() {
  tracking_ = false;
  QSet<QString> out;
  out.swap(trackedReads_);
  return out;
}

}  // namespace ovra::db
