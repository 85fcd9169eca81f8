#include "app/data/watched_query.h"

#include "app/data/app_database.h"

namespace ovra::db {

QueryWatch::QueryWatch(AppDatabase* db, QObject* parent) : QObject(parent), db_(db) { db_->addWatch(this); }

QueryWatch::~QueryWatch() {
  if (db_) db_->removeWatch(this);
}

void QueryWatch::invalidate(const QSet<QString>& written) {
  if (tables_.intersects(written)) rerun();
}

}  // namespace ovra::db
