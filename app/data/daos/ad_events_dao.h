#pragma once
// Data access for ad_events.

#include "app/data/daos/dao_base.h"

namespace ovra::db {

class AdEventsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  // Inserts the event; one whose id or idempotency key is already stored is skipped without error.
  QCoro::Task<void> insertEvent(AdEventsCompanion values);
  // The user's events, newest occurred_at first, at most `limit`.
  QCoro::Task<std::vector<AdEventRow>> recentEvents(QString userId, qint64 limit);
};

}  // namespace ovra::db
