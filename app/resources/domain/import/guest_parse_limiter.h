#pragma once
// How often a guest (nobody signed in) may parse magnet links: a few a day, not in quick succession.
// The counters live in the local settings, so they survive restarts; they belong to no account.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/json_qt.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace ovra {

class ConfigService;
class SettingsRepository;

enum class GuestParseRejection { cooldown, dailyLimit };

struct GuestParseCounters {
  std::optional<QString> day;  // local date of the last successful guest import, "2026-03-07"
  qint64 count = 0;            // successful guest imports on that day
  std::optional<QDateTime> lastAttemptAt;

  bool operator==(const GuestParseCounters &) const = default;
  // {"day", "count", "lastAttemptAt" (UTC, ISO 8601 ending in "Z")}
  JsonMap toJson() const;
  GuestParseCounters copyWith(std::optional<QDateTime> attemptAt, std::optional<std::optional<QString>> newDay = {},
                              std::optional<qint64> newCount = {}) const;
};

struct GuestParseDecision {
  std::optional<GuestParseRejection> rejection;
  QString message;  // empty when allowed

  bool allowed() const { return !rejection.has_value(); }
  static GuestParseDecision allow() { return {}; }
};

// The local date as the counters store it: year, month and day, "2026-03-07".
QString localDayKey(const QDateTime &time);

class GuestParseLimiter {
 public:
  static constexpr const char *kCountersKey = "guest.parse.counters";

  GuestParseLimiter(SettingsRepository &settings, const ConfigService &config, const Clock &clock = Clock::system());

  // An allowed decision has already recorded the attempt time (the cooldown starts with it).
  QCoro::Task<GuestParseDecision> check();
  QCoro::Task<void> recordSuccess();
  // Unreadable counters read as empty; never fails.
  QCoro::Task<GuestParseCounters> readCounters();
  // A failed write is only logged.
  QCoro::Task<void> writeCounters(GuestParseCounters counters);

  qint64 dailyLimit() const;
  qint64 cooldownSeconds() const;

 private:
  SettingsRepository &settings_;
  const ConfigService &config_;
  const Clock &clock_;
  AppLogger log_{QStringLiteral("guest.parse")};
};

}  // namespace ovra
