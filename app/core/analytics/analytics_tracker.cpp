#include "app/core/analytics/analytics_tracker.h"

#include "app/core/analytics/analytics_catalog.h"
#include "app/core/analytics/analytics_event.h"
#include "app/core/analytics/analytics_queue.h"
#include "app/core/analytics/analytics_settings.h"
#include "app/core/clock.h"
#include "app/core/config/remote_config.h"
#include "app/core/net/platform_word.h"
#include "app/core/net/session_store.h"

#include <QUuid>

#include <exception>

namespace ovra {

namespace analytics_detail {

QCoro::Task<std::optional<QString>> currentUserIdOrNone(SessionStore *sessions) {
  try {
    const std::optional<QString> id = co_await sessions->currentUserId();
    if (id && !id->isEmpty()) co_return id;
  } catch (...) {
    // Only leaves the field empty.
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> deviceIdOrNone(SessionStore *sessions) {
  try {
    const QString id = co_await sessions->deviceId();
    if (!id.isEmpty()) co_return id;
  } catch (...) {
    // Only leaves the field empty.
  }
  co_return std::nullopt;
}

}  // namespace analytics_detail

QString newAnalyticsId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

AnalyticsTracker::AnalyticsTracker(AnalyticsQueue &queue, AnalyticsUploader &uploader, SessionStore &sessions,
                                   QString appVersion, RemoteConfigSource config, ConsentGate consentGate,
                                   const Clock &clock)
    : queue_(queue),
      uploader_(uploader),
      sessions_(sessions),
      appVersion_(std::move(appVersion)),
      config_(std::move(config)),
      consentGate_(std::move(consentGate)),
      clock_(clock),
      sessionId_(newAnalyticsId()) {}

void AnalyticsTracker::track(const QString &name, const EventPropertyMap &properties) {
  try {
    // Dropped events leave no trace at all: not stored, not buffered, not logged.
    if (!consentGate_ || !consentGate_()) return;
    if (!AnalyticsSettings::collectEnabled(config_())) return;
    if (!isAllowedEventName(name)) return;
  } catch (...) {
    return;
  }
  // Runs synchronously up to its first wait, so ids and times follow the order of track calls.
  record(name, properties);
}

QCoro::Task<> AnalyticsTracker::record(QString name, EventPropertyMap properties) {
  // Nobody awaits this coroutine: it may resume after the tracker has gone, and then stops there.
  const auto work = liveness_.begin();
  try {
    AnalyticsEvent event;
    event.eventId = newAnalyticsId();
    event.occurredAt = clock_.nowUtc();
    event.name = name;
    event.sessionId = sessionId_;
    event.platform = QString::fromLatin1(kPlatformWord);
    event.appVersion = appVersion_;
    event.properties = sanitizeEventProperties(properties);
    event.userId = co_await analytics_detail::currentUserIdOrNone(&sessions_);
    if (!work.ownerAlive()) co_return;
    event.deviceId = co_await analytics_detail::deviceIdOrNone(&sessions_);
    if (!work.ownerAlive()) co_return;
    queue_.enqueue(std::move(event));  // not awaited: the queue logs its own failures
  } catch (...) {
    if (!work.ownerAlive()) co_return;
    log_.warning(QStringLiteral("track failed"), {{"name", name}}, std::current_exception());
  }
}

void AnalyticsTracker::startUploadTimer() { uploader_.startTimer(); }

}  // namespace ovra
