#pragma once

#include "app/core/analytics/event_properties.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>

namespace ovra {

// One recorded analytics event. Pending while syncedAt is empty.
struct AnalyticsEvent {
  QString eventId;
  QString name;
  QDateTime occurredAt;  // UTC
  std::optional<QString> userId;
  std::optional<QString> deviceId;
  std::optional<QString> sessionId;
  std::optional<QString> platform;
  std::optional<QString> appVersion;
  std::optional<QString> networkType;
  EventPropertyList properties;
  int attempts = 0;
  std::optional<QDateTime> syncedAt;       // UTC
  std::optional<QDateTime> lastAttemptAt;  // UTC

  bool isPending() const { return !syncedAt.has_value(); }

  // Identity is the stored record: the context fields and properties that only describe the event
  // take no part, so a re-read row equals the event that was written.
  bool operator==(const AnalyticsEvent &other) const;
  std::size_t hash() const;

  QString toString() const;

  // The body entry of one event in an upload batch. userId and the bookkeeping fields stay local.
  nlohmann::ordered_json toUploadJson() const;
};

// The ISO-8601 form the service expects, always in UTC with milliseconds: 2025-01-31T08:15:00.000Z.
QString analyticsIsoUtc(const QDateTime &time);

}  // namespace ovra

template <>
struct std::hash<ovra::AnalyticsEvent> {
  std::size_t operator()(const ovra::AnalyticsEvent &event) const noexcept { return event.hash(); }
};
