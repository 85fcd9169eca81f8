#pragma once

#include "app/core/analytics/analytics_uploader.h"
#include "app/core/analytics/event_properties.h"
#include "app/core/app_logger.h"
#include "app/core/liveness_guard.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace ovra {

class AnalyticsQueue;
class Clock;
class SessionStore;

// The app's one analytics entry point. Events pass only after consent, while collection is switched
// on, and under an allowed name; their properties are cleaned, they are stamped with ids and context
// and handed to the queue. track never waits and never throws.
class AnalyticsTracker {
 public:
  // Reads the consented-services flag of the owning container on every call.
  using ConsentGate = std::function<bool()>;

  AnalyticsTracker(AnalyticsQueue &queue, AnalyticsUploader &uploader, SessionStore &sessions, QString appVersion,
                   RemoteConfigSource config, ConsentGate consentGate, const Clock &clock);

  void track(const QString &name, const EventPropertyMap &properties = EventPropertyMap());
  // Builds the event and hands it to the queue; only track calls it.
  QCoro::Task<> record(QString name, EventPropertyMap properties);
  void startUploadTimer();

  // Fixed for the tracker's life: every event it records carries it.
  const QString &sessionId() const { return sessionId_; }
  // False while an event is still being recorded; its owner deletes the tracker only when idle.
  bool idle() const { return liveness_.idle(); }

 private:
  AnalyticsQueue &queue_;
  AnalyticsUploader &uploader_;
  SessionStore &sessions_;
  QString appVersion_;
  RemoteConfigSource config_;
  ConsentGate consentGate_;
  const Clock &clock_;
  QString sessionId_;
  AppLogger log_{QStringLiteral("analytics.tracker")};
  LivenessGuard liveness_;
};

// A new UUID version 4 as 36 lower-case characters with hyphens.
QString newAnalyticsId();

}  // namespace ovra
