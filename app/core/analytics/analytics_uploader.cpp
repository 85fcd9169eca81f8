/*
 * Decides whether a pass may run, reads one batch, sends it in one request and writes the outcome
 * back. flush makes the checks and passes its start time to runPass, which uses that one time for
 * sync marks, failed attempts, the back-off and pruning. The in-flight flag, the back-off end and
 * the last prune time live in memory only, so a restart forgets them. Rows are read and marked
 * through the store, but the upload calls the repository directly because a failed request must be
 * told apart from an answer.
 */
#include "app/core/analytics/analytics_uploader.h"

#include "app/core/analytics/analytics_repository_port.h"
#include "app/core/analytics/analytics_settings.h"
#include "app/core/analytics/analytics_store.h"
#include "app/core/config/remote_config.h"
#include "app/core/net/session_store.h"

#include <QStringList>

#include <chrono>
#include <exception>
#include <vector>

namespace ovra {

namespace analytics_detail {

constexpr qint64 kPruneEveryMSecs = 6LL * 3600 * 1000;

QStringList idsOf(const std::vector<AnalyticsEvent> &events) {
  QStringList ids;
  ids.reserve(qsizetype(events.size()));
  for (const auto &event : events) ids.push_back(event.eventId);
  return ids;
}

// Clears the in-flight flag on every way out of a pass, including an exception.
class InFlightGuard {
 public:
  explicit InFlightGuard(bool &flag) : flag_(flag) { flag_ = true; }
  ~InFlightGuard() { flag_ = false; }
  // A copy would clear the flag when it is destroyed, while the pass is still running.
  InFlightGuard(const InFlightGuard &) = delete;
  InFlightGuard &operator=(const InFlightGuard &) = delete;

 private:
  bool &flag_;
};

// Takes the uploader as a raw pointer and awaits a whole pass on it, so the uploader must stay
// alive until the pass ends.
QCoro::Task<> runFlushIgnoringResult(AnalyticsUploader *uploader) { co_await uploader->flush(); }

}  // namespace analytics_detail

AnalyticsUploader::AnalyticsUploader(AnalyticsStore &store, AnalyticsRepositoryPort &repository, SessionStore &sessions,
                                     RemoteConfigSource config, const Clock &clock, TimerSource &timers)
    : store_(store),
      repository_(repository),
      sessions_(sessions),
      config_(std::move(config)),
      clock_(clock),
      timers_(timers) {}

AnalyticsUploader::~AnalyticsUploader() = default;

// A session probe that throws counts as signed out: the pass is skipped and the events stay
// pending.
QCoro::Task<bool> AnalyticsUploader::canUpload() {
  try {
    co_return co_await sessions_.hasSession();
  } catch (...) {
    log_.debug(QStringLiteral("analytics upload skipped: session probe failed"));
  }
  co_return false;
}

QCoro::Task<BatchUploadResult> AnalyticsUploader::flush() {
  const auto skipped = BatchUploadResult::of(BatchUploadStatus::skipped);
  // Every check comes before the in-flight flag, so a skipped pass changes nothing.
  if (!AnalyticsSettings::collectEnabled(config_())) co_return skipped;
  const bool signedIn = co_await canUpload();  // never co_await inside a condition (g++ 12)
  if (!signedIn) co_return skipped;
  // Tested after the session wait, with no further wait before the guard sets the flag. Two calls
  // that were both waiting for the session therefore cannot both start a pass.
  if (inFlight_) co_return skipped;
  const QDateTime now = clock_.nowUtc();
  if (backoffUntil_ && now < *backoffUntil_) co_return skipped;

  analytics_detail::InFlightGuard guard(inFlight_);
  std::exception_ptr crash;
  try {
    co_return co_await runPass(now);
  } catch (...) {
    crash = std::current_exception();
  }
  // Counted from the start of the pass: with 60 s, a pass begun at 10:00:00 blocks others until
  // 10:01:00, when the next may run. Unlike a failed request, this path marks no attempt on the
  // events.
  backoffUntil_ = now.addSecs(AnalyticsSettings::retryBackoffSeconds(config_()));
  log_.warning(QStringLiteral("batch upload crashed"), {}, crash);
  co_return BatchUploadResult::of(BatchUploadStatus::failed);
}

QCoro::Task<BatchUploadResult> AnalyticsUploader::runPass(QDateTime now) {
  const std::vector<AnalyticsEvent> batch = co_await store_.pendingBatch(AnalyticsSettings::batchSize(config_()));
  if (batch.empty()) co_return BatchUploadResult::of(BatchUploadStatus::empty);

  const int maxAttempts = AnalyticsSettings::maxAttempts(config_());
  std::vector<AnalyticsEvent> givenUp;
  std::vector<AnalyticsEvent> toSend;
  // Splits the batch without changing its order. With a limit of 5, an event with 4 attempts is
  // sent once more and one with 5 is given up.
  for (const auto &event : batch) (event.attempts >= maxAttempts ? givenUp : toSend).push_back(event);

  const int dropped = int(givenUp.size());
  if (dropped > 0) {
    // Marked synced rather than deleted, so they age out with the rest and are never sent.
    co_await store_.markSynced(analytics_detail::idsOf(givenUp), now);
    log_.warning(QStringLiteral("analytics events over retry limit dropped"), {{"count", dropped}});
  }
  // A batch made up only of given-up events needs no request. It still reports uploaded, with
  // nothing sent and only the dropped count filled in.
  if (toSend.empty()) co_return BatchUploadResult{BatchUploadStatus::uploaded, 0, 0, 0, dropped};

  // The count and the ids are taken before toSend is moved into the request, since both are needed
  // once the answer is there.
  const int sent = int(toSend.size());
  const QStringList ids = analytics_detail::idsOf(toSend);
  const auto response = co_await repository_.uploadEvents(std::move(toSend));
  if (response.isFailure()) {
    co_await store_.markAttemptFailed(ids, now);
    backoffUntil_ = now.addSecs(AnalyticsSettings::retryBackoffSeconds(config_()));
    log_.info(QStringLiteral("batch upload failed, will retry"), {{"count", sent}}, response.error());
    co_return BatchUploadResult{BatchUploadStatus::failed, 0, 0, sent, dropped};
  }

  // The service has them once it answered: its counts are informative, not a per-event verdict.
  co_await store_.markSynced(ids, now);
  backoffUntil_.reset();
  // Reached only after an answered upload, so an empty or failed pass prunes nothing.
  co_await pruneOld(now);
  const EventUploadResponse &counts = response.value();
  // Duplicates count as received: with 50 sent, 45 accepted and 3 duplicated, the result holds 50
  // and 48, although all 50 ids were marked synced.
  co_return BatchUploadResult{BatchUploadStatus::uploaded, sent, counts.accepted + counts.duplicated, 0, dropped};
}

QCoro::Task<> AnalyticsUploader::pruneOld(QDateTime now) {
  if (lastPrune_ && lastPrune_->msecsTo(now) < analytics_detail::kPruneEveryMSecs) co_return;
  // Set before the retention check and the delete, so a retention of 0 or a failed delete also
  // waits 6 hours for the next try.
  lastPrune_ = now;
  const int days = AnalyticsSettings::retentionDays(config_());
  if (days == 0) co_return;
  // A retention of 30 days puts the cutoff 2,592,000 s before the start of the pass.
  const QDateTime cutoff = now.addSecs(-qint64(days) * 86400);
  const qint64 count = co_await store_.pruneSynced(cutoff);
  if (count > 0) log_.info(QStringLiteral("analytics events pruned"), {{"count", count}, {"retentionDays", days}});
}

void AnalyticsUploader::startTimer() {
  if (timer_) return;
  // The interval is read once, when the timer is created; a later configuration change does not
  // alter the running period.
  const int seconds = AnalyticsSettings::uploadIntervalSeconds(config_());
  timer_ = timers_.periodic(std::chrono::seconds(seconds), [this] { flushDetached(); });
}

void AnalyticsUploader::flushDetached() { analytics_detail::runFlushIgnoringResult(this); }

}  // namespace ovra
