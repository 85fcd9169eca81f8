#pragma once
// A query that runs again after every commit that wrote one of the tables it read. The first result
// arrives shortly after creation; each new result is announced by changed(). Commits that come in a
// burst (a loop of single-row writes, one write per engine event) are answered by one run: the run
// starts a short moment after the first of them, and commits during a run ask for one more run after
// it. Owned by the caller (or by its QObject parent); deleting it stops the watching.

#include "app/data/connection.h"

#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <chrono>
#include <functional>

namespace ovra::db {

class AppDatabase;

class QueryWatch : public QObject {
  Q_OBJECT
 public:
  // How long a run waits for more commits of the same burst.
  static constexpr std::chrono::milliseconds kCoalesceWindow{25};

  ~QueryWatch() override;
  // Tables the last run read; a commit touching one of them re-runs the query.
  const QSet<QString> &tables() const { return tables_; }
  bool hasValue() const { return hasValue_; }

 signals:
  void changed();
  void failed(const QString &message);

 protected:
  QueryWatch(AppDatabase *db, QObject *parent);
  virtual void rerun() = 0;
  void invalidate(const QSet<QString> &written);
  // Runs the query once, a coalescing moment from now (a request while one is pending joins it).
  void scheduleRerun();

  AppDatabase *db_;
  QSet<QString> tables_;
  bool hasValue_ = false;
  bool running_ = false;
  bool dirty_ = false;
  bool scheduled_ = false;

  friend class AppDatabase;
};

template <class T>
class WatchedQuery final : public QueryWatch {
 public:
  using Query = std::function<T(Connection &)>;
  WatchedQuery(AppDatabase *db, Query query, QObject *parent) : QueryWatch(db, parent), query_(std::move(query)) {}

  // The latest result (a default value until the first run completed).
  const T &current() const { return current_; }

  void rerun() override;

 private:
  Query query_;
  T current_{};
};

}  // namespace ovra::db
