/*
 * Turns commits on watched tables into delayed reruns: an idle query gets one timer, and a running
 * one is marked dirty instead.
 */
#include "app/data/watched_query.h"

#include "app/data/app_database.h"

#include <QTimer>

namespace ovra::db {

QueryWatch::QueryWatch(AppDatabase *db, QObject *parent) : QObject(parent), db_(db) { db_->addWatch(this); }

QueryWatch::~QueryWatch() {
  if (db_) db_->removeWatch(this);
}

void QueryWatch::invalidate(const QSet<QString> &written) {
  if (!tables_.intersects(written)) return;
  if (running_) {
    dirty_ = true;
    return;
  }
  scheduleRerun();
}

void QueryWatch::scheduleRerun() {
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(kCoalesceWindow, this, [this] {
    // Cleared before rerun() so that a later request can set a new timer.
    scheduled_ = false;
    rerun();
  });
}

}  // namespace ovra::db
