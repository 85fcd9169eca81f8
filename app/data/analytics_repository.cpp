/*
 * Stores analytics events in the local database and sends them to the events API, behind core's
 * port. Each public method wraps one DAO or API call in runGuarded(), so a failure comes back as a
 * Result; some methods also log it before returning it. On the way in an event is split into one
 * event row and one row per property, and on the way out fromRow() joins them again. Times are
 * converted to UTC in both directions.
 */
#include "app/data/analytics_repository.h"

#include "app/core/analytics/analytics_api.h"
#include "app/core/run_guarded.h"
#include "app/data/daos/analytics_dao.h"

#include <QTimeZone>

namespace ovra {

namespace analytics_detail {

// Keeps the instant and changes only its representation: 10:00 at +08:00 becomes 02:00 UTC.
QDateTime toUtc(const QDateTime &time) { return time.toTimeZone(QTimeZone::utc()); }

// An unset time stays unset, so an event that was not synced yet does not gain a time on the way
// through.
std::optional<QDateTime> toUtc(const std::optional<QDateTime> &time) {
  if (!time) return std::nullopt;
  return toUtc(*time);
}

}  // namespace analytics_detail

AnalyticsRepository::AnalyticsRepository(db::AnalyticsDao &dao, AnalyticsApi &api) : dao_(dao), api_(api) {}

// Properties are not part of this row; toPropertyCompanions() makes theirs. A new event field has
// to be added both here and in fromRow(), or it is lost on the round trip.
db::AnalyticsEventsCompanion AnalyticsRepository::toCompanion(const AnalyticsEvent &event) {
  using analytics_detail::toUtc;
  db::AnalyticsEventsCompanion values;
  values.id = event.eventId;
  values.userId = event.userId;
  values.deviceId = event.deviceId;
  values.name = event.name;
  values.sessionId = event.sessionId;
  values.platform = event.platform;
  values.appVersion = event.appVersion;
  values.networkType = event.networkType;
  values.attempts = qint64(event.attempts);
  values.occurredAt = toUtc(event.occurredAt);
  values.syncedAt = toUtc(event.syncedAt);
  values.lastAttemptAt = toUtc(event.lastAttemptAt);
  return values;
}

std::vector<db::AnalyticsEventPropertiesCompanion> AnalyticsRepository::toPropertyCompanions(
    const AnalyticsEvent &event) {
  std::vector<db::AnalyticsEventPropertiesCompanion> out;
  out.reserve(event.properties.size());
  for (const auto &property : event.properties) {
    db::AnalyticsEventPropertiesCompanion values;
    // The event's id links the property to its event row; insertRows() passes both to the DAO in
    // one call.
    values.eventId = event.eventId;
    values.key = property.key;
    values.value = property.value;
    out.push_back(std::move(values));
  }
  return out;
}

AnalyticsEvent AnalyticsRepository::fromRow(const db::PendingAnalyticsEvent &pending) {
  using analytics_detail::toUtc;
  const db::AnalyticsEventRow &row = pending.event;
  AnalyticsEvent event;
  event.eventId = row.id;
  event.name = row.name;
  event.occurredAt = toUtc(row.occurredAt);
  event.userId = row.userId;
  event.deviceId = row.deviceId;
  event.sessionId = row.sessionId;
  event.platform = row.platform;
  event.appVersion = row.appVersion;
  event.networkType = row.networkType;
  for (auto it = pending.properties.cbegin(); it != pending.properties.cend(); ++it) {
    event.properties.push_back({it.key(), it.value()});
  }
  // The column is 64 bits wide and the event's counter is an int, widened again in toCompanion().
  event.attempts = int(row.attempts);
  event.syncedAt = toUtc(row.syncedAt);
  event.lastAttemptAt = toUtc(row.lastAttemptAt);
  return event;
}

// The closures below are kept in the coroutine frames while they wait; in unity batches GCC warns that a
// frame then has a member whose type has no linkage, which is harmless.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"

// The guarded lambdas capture only this and references to this frame's parameters, and start a
// coroutine that copies its arguments into its own frame. g++ 12 destroys a by-value capture once too
// often when the closure is made inside a co_await expression, so nothing non-trivial is captured.
QCoro::Task<Result<void>> AnalyticsRepository::insert(AnalyticsEvent event) {
  // The captured reference stays valid while this waits, because the parameter lives in this
  // coroutine's frame until it finishes.
  auto result = co_await runGuarded([this, &event] { return insertRows(event); });
  if (result.isFailure()) log_.warning(QStringLiteral("enqueue event failed"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<std::vector<AnalyticsEvent>>> AnalyticsRepository::pendingBatch(int limit) {
  // A failure is returned without a log entry here, so the caller has to look at the result.
  co_return co_await runGuarded([this, limit] { return readPending(limit); });
}

QCoro::Task<Result<qint64>> AnalyticsRepository::markSynced(QStringList eventIds, QDateTime time) {
  auto result = co_await runGuarded(
      [this, &eventIds, &time] { return dao_.markSynced(eventIds, analytics_detail::toUtc(time)); });
  if (result.isFailure()) log_.warning(QStringLiteral("mark synced failed"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<void>> AnalyticsRepository::markAttemptFailed(QStringList eventIds, QDateTime time) {
  auto result = co_await runGuarded(
      [this, &eventIds, &time] { return dao_.markAttemptFailed(eventIds, analytics_detail::toUtc(time)); });
  if (result.isFailure()) log_.warning(QStringLiteral("mark attempt failed"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<qint64>> AnalyticsRepository::pruneSynced(QDateTime cutoff) {
  // The cutoff is converted to UTC like the stored times, so that both sides of the comparison use
  // the same zone.
  co_return co_await runGuarded([this, &cutoff] { return dao_.deleteSyncedBefore(analytics_detail::toUtc(cutoff)); });
}

QCoro::Task<Result<EventUploadResponse>> AnalyticsRepository::uploadEvents(std::vector<AnalyticsEvent> events) {
  auto result = co_await runGuarded([this, &events] { return api_.uploadEvents(events); });
  // A failed upload is logged as info, while failed database writes above are warnings.
  if (result.isFailure()) log_.info(QStringLiteral("upload events failed"), {}, result.error());
  co_return result;
}

#pragma GCC diagnostic pop

// Takes the event by value, so this frame owns it for as long as the DAO call is pending.
QCoro::Task<void> AnalyticsRepository::insertRows(AnalyticsEvent event) {
  co_await dao_.insertEvent(toCompanion(event), toPropertyCompanions(event));
}

QCoro::Task<std::vector<AnalyticsEvent>> AnalyticsRepository::readPending(int limit) {
  const auto rows = co_await dao_.pendingEvents(limit);
  std::vector<AnalyticsEvent> events;
  events.reserve(rows.size());
  for (const auto &row : rows) events.push_back(fromRow(row));
  co_return events;
}

}  // namespace ovra
