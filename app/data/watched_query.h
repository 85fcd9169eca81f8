#pragma once
// A query that runs again after every commit that wrote one of the tables it read. The first result
// arrives shortly after creation; each new result is announced by changed(). Owned by the caller (or
// by its QObject parent); deleting it stops the watching.

#include "app/data/connection.h"

#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <functional>

namespace ovra::db {

class AppDatabase;

class QueryWatch : public QObject {
  Q_OBJECT
 public:
  ~QueryWatch() override;
  // Tables the last run read; a commit touching one of them re-runs the query.
  const QSet<QString>& tables() const { return tables_; }
  bool hasValue() const { return hasValue_; }

 signals:
  void changed();
  void failed(const QString& message);

 protected:
  QueryWatch(AppDatabase* db, QObject* parent);
  virtual void rerun() = 0;
  void invalidate(const QSet<QString>& written);

  AppDatabase* db_;
  QSet<QString> tables_;
  bool hasValue_ = false;
  bool running_ = false;
  bool dirty_ = false;

  friend class AppDatabase;
};

template <class T>
class WatchedQuery final : public QueryWatch {
 public:
  using Query = std::function<T(Connection&)>;
  WatchedQuery(AppDatabase* db, Query query, QObject* parent) : QueryWatch(db, parent), query_(std::move(query)) {}

  // The latest result (a default value until the first run completed).
  const T& current() const { return current_; }

  void rerun() override;

 private:
  Query query_;
  T current_{};
};

}  // namespace ovra::db
