/*
 * Rations guest parsing with one small JSON object kept in the settings. A caller first awaits
 * check, which tests the daily limit and then the cooldown and stamps the attempt, and awaits
 * recordSuccess once the parse has worked. Both read the stored counters afresh and write the
 * whole object back. Storage trouble does not block a guest: unreadable counters count as empty,
 * and a failed write is logged.
 */
#include "app/resources/domain/import/guest_parse_limiter.h"

#include "app/core/config/config_service.h"
#include "app/core/json.h"
#include "app/core/json_decode.h"
#include "app/data/settings_repository.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ovra {

namespace {

// Strict reads of the stored object: a wrong type is a damaged value, not a default.
std::optional<QString> optionalText(const nlohmann::json &object, const char *key) {
  // A missing key and an explicit null both mean no value. A wrong type throws, which makes
  // readCounters drop the whole object and not just this field.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(std::string(key) + " is not a text");
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace

JsonMap GuestParseCounters::toJson() const {
  JsonMap out = JsonMap::object();
  out["day"] = day ? JsonMap(*day) : JsonMap(nullptr);
  out["count"] = count;
  const std::optional<QString> attempt =
      lastAttemptAt ? std::optional<QString>(lastAttemptAt->toUTC().toString(Qt::ISODateWithMs)) : std::nullopt;
  out["lastAttemptAt"] = attempt ? JsonMap(*attempt) : JsonMap(nullptr);
  return out;
}

// The attempt time is always replaced, so passing nullopt clears it. For the day, an empty outer
// optional keeps the old value, while an outer optional holding an empty one clears it.
GuestParseCounters GuestParseCounters::copyWith(std::optional<QDateTime> attemptAt,
                                                std::optional<std::optional<QString>> newDay,
                                                std::optional<qint64> newCount) const {
  GuestParseCounters out = *this;
  out.lastAttemptAt = std::move(attemptAt);
  if (newDay) out.day = *newDay;
  if (newCount) out.count = *newCount;
  return out;
}

// Local time makes the daily count roll over at the user's midnight, not at UTC midnight.
QString localDayKey(const QDateTime &time) { return time.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")); }

GuestParseLimiter::GuestParseLimiter(SettingsRepository &settings, const ConfigService &config, const Clock &clock)
    : settings_(settings), config_(config), clock_(clock) {}

qint64 GuestParseLimiter::dailyLimit() const {
  return config_.current().getInt(QStringLiteral("guest.parse.dailyLimit"), 5);
}

qint64 GuestParseLimiter::cooldownSeconds() const {
  return config_.current().getInt(QStringLiteral("guest.parse.cooldownSeconds"), 10);
}

QCoro::Task<GuestParseDecision> GuestParseLimiter::check() {
  const QDateTime now = clock_.nowLocal();
  const GuestParseCounters counters = co_await readCounters();
  const QString today = localDayKey(now);

  const qint64 limit = dailyLimit();
  // The count matters only when its day is today, so a stale day needs no reset. With a limit of
  // 5, a count of 4 passes and 5 is refused. Refusals write nothing, so asking again does not
  // prolong the cooldown.
  if (counters.day == today && counters.count >= limit) {
    co_return GuestParseDecision{GuestParseRejection::dailyLimit,
                                 QStringLiteral("今天的游客解析次数已用完（每天 %1 次），登录后不限次数").arg(limit)};
  }
  if (counters.lastAttemptAt) {
    const qint64 elapsedMs = counters.lastAttemptAt->msecsTo(now);
    const qint64 cooldownMs = cooldownSeconds() * 1000;
    if (elapsedMs < cooldownMs) {
      // Whole seconds plus one, so the wait is never shown as 0. With a 10 s cooldown and 3500 ms
      // elapsed, 6500 ms remain, giving 6 + 1 = 7.
      const qint64 waitSeconds = (cooldownMs - elapsedMs) / 1000 + 1;
      co_return GuestParseDecision{GuestParseRejection::cooldown,
                                   QStringLiteral("解析过于频繁，请 %1 秒后再试").arg(waitSeconds)};
    }
  }
  // Stamped before the parse runs, so a parse that fails still starts the cooldown. Day and count
  // stay as they were; they change on success.
  const GuestParseCounters attempted = counters.copyWith(now);
  co_await writeCounters(attempted);
  co_return GuestParseDecision::allow();
}

QCoro::Task<void> GuestParseLimiter::recordSuccess() {
  const QDateTime now = clock_.nowLocal();
  const GuestParseCounters counters = co_await readCounters();
  const QString today = localDayKey(now);
  // A stored count of 4 becomes 5 on the same day, and 1 on the next. The cooldown also restarts
  // from this moment, because now is stored as the last attempt.
  const qint64 count = counters.day == today ? counters.count + 1 : 1;
  const GuestParseCounters succeeded{today, count, now};
  co_await writeCounters(succeeded);
}

QCoro::Task<GuestParseCounters> GuestParseLimiter::readCounters() {
  const Result<db::SettingsMap> all = co_await settings_.readAll();
  if (all.isFailure()) co_return GuestParseCounters{};
  const QString text = all.value().value(QString::fromLatin1(kCountersKey));
  if (text.isEmpty()) co_return GuestParseCounters{};
  try {
    const nlohmann::json json = decodeJsonOrThrow(text.toStdString());
    if (!json.is_object()) co_return GuestParseCounters{};
    GuestParseCounters counters;
    counters.day = optionalText(json, "day");
    const auto count = json.find("count");
    if (count != json.end() && !count->is_null()) {
      if (!count->is_number()) throw std::runtime_error("count is not a number");
      // A fractional number is cut toward zero, 3.9 to 3. The clamp keeps it inside the range of
      // qint64, since converting a larger double would be undefined.
      counters.count = count->is_number_integer()
                           ? count->get<qint64>()
                           : qint64(std::clamp(std::trunc(count->get<double>()), -9.0e18, 9.0e18));
    }
    // The stored text ends in "Z": it is read as that instant, not as local wall-clock time.
    const std::optional<QString> attempt = optionalText(json, "lastAttemptAt");
    if (attempt && !attempt->isEmpty()) counters.lastAttemptAt = Json::tryParseDate(*attempt);
    co_return counters;
  } catch (...) {
    // Fields read before the failure are discarded too: the result is either the complete object
    // or empty counters.
    log_.warning(QStringLiteral("guest parse counters read failed"), {}, std::current_exception());
  }
  co_return GuestParseCounters{};
}

QCoro::Task<void> GuestParseLimiter::writeCounters(GuestParseCounters counters) {
  const Result<void> written =
      co_await settings_.write(QString::fromLatin1(kCountersKey), QString::fromStdString(counters.toJson().dump()));
  if (written.isFailure()) {
    log_.warning(QStringLiteral("guest parse counters write failed"), {}, written.error());
  }
}

}  // namespace ovra
