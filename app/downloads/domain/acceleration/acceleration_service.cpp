/*
 * Keeps the end time of global acceleration in until_ and in one settings entry. restoreState
 * reads the entry and then follows the settings, while start and stop change memory first and the
 * entry second. Each of these goes through setUntil, which signals real changes only. The card
 * count is passed on to the entitlement holder, and the free functions at the end work out
 * durations and texts.
 */
#include "app/downloads/domain/acceleration/acceleration_service.h"

#include "app/account/domain/rights/server_entitlement_holder.h"
#include "app/data/settings_repository.h"
#include "app/data/watched_query.h"

#include <algorithm>

namespace ovra {

AccelerationService::AccelerationService(std::shared_ptr<SettingsRepository> settings, const Clock *clock,
                                         QObject *parent)
    : QObject(parent), settings_(std::move(settings)), clock_(clock ? clock : &Clock::system()) {}

// The flag is cleared first, so a restoreState still waiting for its read returns without touching
// the destroyed object.
AccelerationService::~AccelerationService() {
  *alive_ = false;
  dispose();
}

void AccelerationService::setEntitlementHolder(std::shared_ptr<ServerEntitlementHolder> holder,
                                               UserIdReader currentUserId) {
  holder_ = std::move(holder);
  currentUserId_ = std::move(currentUserId);
}

QCoro::Task<std::optional<QString>> AccelerationService::cardOwner() const {
  if (!currentUserId_) co_return std::nullopt;
  // The coroutine keeps its own copy, so replacing the reader through setEntitlementHolder cannot
  // destroy it while its answer is pending.
  UserIdReader read = currentUserId_;
  const std::optional<QString> id = co_await read();
  co_return id;
}

QCoro::Task<void> AccelerationService::setCardCount(int count, std::optional<QString> requestedForUserId) {
  std::shared_ptr<ServerEntitlementHolder> holder = holder_;
  if (!holder || !holder->value() || holder->value()->accelerationCards == count) co_return;
  ServerEntitlement updated = holder->value()->copyWithAccelerationCards(count);
  co_await holder->set(std::move(updated), std::move(requestedForUserId));
}

QString AccelerationService::untilText(const QDateTime &until) {
  return until.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Text without a zone is taken as local time by Qt and then converted; text from untilText ends in
// Z and keeps its milliseconds, so it comes back as the same moment.
std::optional<QDateTime> AccelerationService::parseUntil(const std::optional<QString> &text) {
  if (!text || text->trimmed().isEmpty()) return std::nullopt;
  QDateTime parsed = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
  if (!parsed.isValid()) parsed = QDateTime::fromString(text->trimmed(), Qt::ISODate);
  if (!parsed.isValid()) return std::nullopt;
  return parsed.toUTC();
}

void AccelerationService::setUntil(std::optional<QDateTime> value) {
  // Stops the echo of this service's own writes: the watch brings back the value already held, and
  // no second signal goes out.
  if (value == until_) return;
  until_ = value;
  if (!closed_) emit untilChanged(until_);
}

QCoro::Task<void> AccelerationService::restoreState() {
  const std::shared_ptr<bool> alive = alive_;
  const Result<db::SettingsMap> all = co_await settings_->readAll();
  if (!*alive) co_return;
  // A failed read ends acceleration just as a missing entry does; only the failure is logged.
  if (all.isSuccess()) {
    const auto found = all.value().constFind(QString::fromLatin1(kUntilKey));
    setUntil(parseUntil(found == all.value().cend() ? std::nullopt : std::optional<QString>(*found)));
  } else {
    logger_.warning(QStringLiteral("read acceleration state failed"), {}, all.error());
    setUntil(std::nullopt);
  }
  // A second call reads the entry again but adds no second watch, and a disposed service gets
  // none.
  if (watch_ || closed_) co_return;
  db::WatchedQuery<db::SettingsMap> *watch = settings_->watchAll(this);
  watch_ = watch;
  // The watch's first result repeats what was just read and may predate a start made meanwhile.
  auto first = std::make_shared<bool>(true);
  connect(watch, &db::QueryWatch::changed, this, [this, watch, first] {
    if (std::exchange(*first, false)) return;
    const db::SettingsMap &map = watch->current();
    const auto found = map.constFind(QString::fromLatin1(kUntilKey));
    setUntil(parseUntil(found == map.cend() ? std::nullopt : std::optional<QString>(*found)));
  });
}

QCoro::Task<void> AccelerationService::start(std::chrono::minutes duration) {
  if (duration.count() <= 0) co_return;
  const QDateTime now = clock_->nowUtc();
  // With an end at 10:20, starting 30 minutes at 10:00 gives 10:50; with an end already past it
  // gives 10:30.
  const QDateTime base = isActiveAt(now) ? *until_ : now;
  const QDateTime next = base.addSecs(qint64(duration.count()) * 60);
  // Set before the write, so listeners hear of it at once and need not wait for the settings.
  setUntil(next);
  const QString text = untilText(next);
  const std::shared_ptr<SettingsRepository> settings = settings_;
  const Result<void> written = co_await settings->write(QString::fromLatin1(kUntilKey), text);
  Q_UNUSED(written);  // the repository logs a failed write; acceleration then lasts until the next start
  logger_.info(QStringLiteral("global acceleration started"), {{"until", text}});
}

QCoro::Task<void> AccelerationService::stop() {
  // Tests for a held end, not a running one, so an end already past is still removed from the
  // settings.
  if (!until_) co_return;
  setUntil(std::nullopt);
  const std::shared_ptr<SettingsRepository> settings = settings_;
  const Result<void> removed = co_await settings->remove(QString::fromLatin1(kUntilKey));
  Q_UNUSED(removed);
  logger_.info(QStringLiteral("global acceleration stopped"));
}

// May run twice, from the provider and from the destructor: watch_ is a QPointer and turns null
// once the watch is deleted.
void AccelerationService::dispose() {
  if (watch_) delete watch_.data();
  closed_ = true;
}

std::chrono::minutes accelerationDuration(int serviceMinutes, const RemoteConfig &config) {
  // The service's value is used without the upper limit: 2000 stays 2000, while a configured 2000
  // becomes 1440 and a configured 0 becomes 1.
  if (serviceMinutes >= 1) return std::chrono::minutes(serviceMinutes);
  qint64 configured = 30;
  try {
    configured = config.getInt(QStringLiteral("task.accelerate.durationMinutes"), 30);
  } catch (...) {
    configured = 30;  // not a number: the built-in duration
  }
  return std::chrono::minutes(std::clamp<qint64>(configured, 1, 1440));
}

QString formatAccelerationRemaining(std::chrono::milliseconds remaining) {
  // Parts of a second are cut: 59,999 ms shows as 00:59, and 3,725,000 ms is 3725 s, shown as
  // 1:02:05.
  const qint64 total = std::max<qint64>(0, remaining.count() / 1000);
  const qint64 h = total / 3600;
  const qint64 m = (total % 3600) / 60;
  const qint64 s = total % 60;
  const QString mmss = QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
  return h == 0 ? mmss : QString::number(h) + QLatin1Char(':') + mmss;
}

// Takes the date as the given value states it, without conversion, so the caller must pass local
// time. The fixed width lets claimDaily compare days as plain text.
QString formatClaimDay(const QDateTime &local) {
  const QDate d = local.date();
  return QStringLiteral("%1-%2-%3")
      .arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.day(), 2, 10, QLatin1Char('0'));
}

}  // namespace ovra
