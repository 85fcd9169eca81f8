#pragma once
// The one SQLite connection, used only on the database worker thread. Statements are prepared once
// and cached; every value is bound, never spliced into SQL text. The connection learns which tables
// each statement reads and writes (from SQLite's authorizer while preparing), so that committed
// writes can wake the watched queries that read those tables.

#include "app/data/column.h"
#include "app/data/table_base.h"

#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <type_traits>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace ovra::db {

enum class InsertMode {
  Plain,               // INSERT
  OrIgnore,            // INSERT OR IGNORE: a row that clashes with any key is skipped
  UpsertOnPrimaryKey,  // INSERT ... ON CONFLICT(<primary key>) DO UPDATE SET <present columns>
};

class Connection {
 public:
  explicit Connection(QString path);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  void open();
  void close();
  bool isOpen() const { return db_ != nullptr; }
  const QString &path() const { return path_; }

  // Runs one statement and returns the number of rows it changed.
  qint64 execute(const QString &sql, const SqlParams &params = {});
  // Runs a query and returns its rows (result-column names as SQLite reports them).
  ResultRows select(const QString &sql, const SqlParams &params = {});
  // Runs a query and hands each row to onRow as SQLite steps to it, so that a caller mapping thousands of
  // rows holds no list of raw rows beside its own. The row may be moved from; onRow must not run
  // statements on this connection.
  void selectEach(const QString &sql, const SqlParams &params, const std::function<void(ResultRow &)> &onRow);

  template <class Row>
  std::vector<Row> selectRows(const QString &sql, const SqlParams &params = {}, const QString &prefix = {}) {
    std::vector<Row> out;
    selectEach(sql, params, [&out, &prefix](ResultRow &r) { out.push_back(Row::mapRow(r, prefix)); });
    return out;
  }
  // One row or none; more than one row is a failure, not a choice.
  template <class Row>
  std::optional<Row> selectSingle(const QString &sql, const SqlParams &params = {}) {
    auto rows = selectRows<Row>(sql, params);
    if (rows.size() > 1) throwTooManyRows(sql);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  }

  // Typed writes of a row record or value set; the insert check runs before any SQL.
  template <class Values>
  qint64 insert(const TableBase &table, const Values &values, InsertMode mode = InsertMode::Plain) {
    BoundColumns columns = values.columnValues();
    table.checkIntegrity(columns, true, values.toString());
    return insertColumns(table, columns, mode);
  }
  template <class Values>
  qint64 update(const TableBase &table, const Values &values, const QString &where, const SqlParams &whereParams) {
    BoundColumns columns = values.columnValues();
    table.checkIntegrity(columns, false, values.toString());
    return updateColumns(table, columns, where, whereParams);
  }
  qint64 insertColumns(const TableBase &table, const BoundColumns &columns, InsertMode mode);
  qint64 updateColumns(const TableBase &table, const BoundColumns &columns, const QString &where,
                       const SqlParams &whereParams);

  // Runs `body` in one transaction. A call inside an open transaction joins it; a failure anywhere
  // rolls the outermost one back, and a joined failure that the body swallowed still rolls back.
  template <class F>
  auto transaction(F &&body) -> std::invoke_result_t<F &, Connection &> {
    using R = std::invoke_result_t<F &, Connection &>;
    beginTransaction();
    if constexpr (std::is_void_v<R>) {
      try {
        body(*this);
      } catch (...) {
        endTransaction(false);
        throw;
      }
      endTransaction(true);
    } else {
      std::optional<R> result;
      try {
        result.emplace(body(*this));
      } catch (...) {
        endTransaction(false);
        throw;
      }
      endTransaction(true);
      return std::move(*result);
    }
  }
  bool inTransaction() const { return depth_ > 0; }

  int userVersion();
  void setUserVersion(int version);

  // Tables read by the statements run since beginReadTracking (for watched queries).
  void beginReadTracking();
  QSet<QString> endReadTracking();

  // Called with the tables written by each committed change (outside a transaction: each statement).
  void setChangeListener(std::function<void(const QSet<QString> &)> listener) { listener_ = std::move(listener); }
  // Tables whose rows go with a parent row through a cascading foreign key.
  void setCascades(QHash<QString, QStringList> childrenByParent) { cascades_ = std::move(childrenByParent); }

  sqlite3 *handle() const { return db_; }

 private:
  struct Cached {
    sqlite3_stmt *stmt = nullptr;
    QSet<QString> reads;
    QSet<QString> writes;
  };
  Cached &prepare(const QString &sql);
  void bindAll(sqlite3_stmt *stmt, const SqlParams &params, const QString &sql);
  [[noreturn]] void fail(const QString &sql);
  [[noreturn]] static void throwTooManyRows(const QString &sql);
  void noteWrites(const Cached &cached);
  void flushChanges();
  void beginTransaction();
  void endTransaction(bool ok);
  void clearCache();
  static int authorize(void *self, int action, const char *a, const char *b, const char *c, const char *d);

  QString path_;
  sqlite3 *db_ = nullptr;
  std::unordered_map<std::string, Cached> cache_;
  Cached *preparing_ = nullptr;
  int depth_ = 0;
  bool rollbackOnly_ = false;
  QSet<QString> pendingWrites_;
  bool tracking_ = false;
  QSet<QString> trackedReads_;
  QHash<QString, QStringList> cascades_;
  std::function<void(const QSet<QString> &)> listener_;
};

}  // namespace ovra::db
