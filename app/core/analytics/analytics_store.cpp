/*
 * Unwraps the repository's Result values into answers its callers can use without error handling.
 * Insert and read failures are logged at this level, while the mark and prune calls drop the error
 * and leave the logging to the repository.
 */
#include "app/core/analytics/analytics_store.h"

#include "app/core/analytics/analytics_repository_port.h"

namespace ovra {

QCoro::Task<bool> AnalyticsStore::insert(AnalyticsEvent event) {
  const auto result = co_await repository_.insert(std::move(event));
  if (result.isFailure()) {
    log_.warning(QStringLiteral("enqueue analytics event failed"), {}, result.error());
    co_return false;
  }
  co_return true;
}

// An empty list can mean a failed read as well as no pending events. The uploader treats both
// alike: the pass ends as empty and no back-off starts.
QCoro::Task<std::vector<AnalyticsEvent>> AnalyticsStore::pendingBatch(int limit) {
  auto result = co_await repository_.pendingBatch(limit);
  if (result.isFailure()) {
    log_.warning(QStringLiteral("read pending events failed"), {}, result.error());
    co_return std::vector<AnalyticsEvent>{};
  }
  co_return result.value();
}

// The outcome is not passed on, so a caller carries on as if the rows were marked.
QCoro::Task<> AnalyticsStore::markSynced(QStringList eventIds, QDateTime time) {
  co_await repository_.markSynced(std::move(eventIds), std::move(time));  // the repository logs a failure
}

QCoro::Task<> AnalyticsStore::markAttemptFailed(QStringList eventIds, QDateTime time) {
  co_await repository_.markAttemptFailed(std::move(eventIds), std::move(time));  // the repository logs a failure
}

// A failure counts as 0 deleted rows.
QCoro::Task<qint64> AnalyticsStore::pruneSynced(QDateTime cutoff) {
  const auto result = co_await repository_.pruneSynced(std::move(cutoff));
  co_return result.valueOrNull().value_or(0);
}

}  // namespace ovra
