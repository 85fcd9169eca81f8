/*
 * Spends acceleration cards and claims the daily ones. consume posts a request id, tries once more
 * at once after a network error, and keeps or drops the id in pendingRequestId_ by the kind of
 * failure. claimDaily compares the stored claim day with today, asks the speed-stone port, then
 * writes the day back. The first reports a failure by throwing it, the second by an empty result.
 */
#include "app/downloads/domain/acceleration/acceleration_cards.h"

#include "app/core/app_error.h"
#include "app/core/net/api_client.h"
#include "app/core/run_guarded.h"
#include "app/data/settings_repository.h"
#include "app/downloads/domain/acceleration/acceleration_service.h"

namespace ovra {

namespace acceleration_cards_detail {

// Fractions are cut, so 3.7 gives 3, while the text "5" gives 0. The contains check has to come
// first, because operator[] on a const json has no defined result for a missing key.
int lenientInt(const nlohmann::json &json, const char *key) {
  if (!json.is_object() || !json.contains(key)) return 0;
  const nlohmann::json &v = json[key];
  if (v.is_number()) return v.get<int>();
  return 0;
}

// Worth repeating with the same id: anything but a definite refusal (an answer below 500).
bool retryable(const AppErrorPtr &error) {
  // A 409 gives false; a 503, an ApiError without a status and an error of another type give true.
  const auto *api = error->as<ApiError>();
  return !(api && api->httpStatus() && *api->httpStatus() < 500);
}

}  // namespace acceleration_cards_detail

AccelerationConsumeResult AccelerationConsumeResult::fromJson(const nlohmann::json &json) {
  AccelerationConsumeResult r;
  r.cards = acceleration_cards_detail::lenientInt(json, "cards");
  // The first key wins by being present, not by being usable: {"durationMinutes": "30",
  // "duration_minutes": 45} gives 0.
  r.durationMinutes = json.is_object() && json.contains("durationMinutes")
                          ? acceleration_cards_detail::lenientInt(json, "durationMinutes")
                          : acceleration_cards_detail::lenientInt(json, "duration_minutes");
  return r;
}

QCoro::Task<AccelerationConsumeResult> consumeAccelerationCard(ApiClient &client, QString requestId) {
  const std::optional<nlohmann::ordered_json> body = nlohmann::ordered_json{{"requestId", requestId.toStdString()}};
  const QString path = QStringLiteral("/speed-stone/accelerate/consume");
  const nlohmann::json answer = co_await client.post(path, body);
  co_return AccelerationConsumeResult::fromJson(answer);
}

// client_ is declared before speedStone_, so it is already set when makeSpeedStonePort reads it;
// the parameter has been moved from by then.
AccelerationCards::AccelerationCards(std::shared_ptr<ApiClient> client, std::shared_ptr<SettingsRepository> settings,
                                     const Clock *clock, std::shared_ptr<SpeedStonePort> speedStone)
    : client_(std::move(client)),
      settings_(std::move(settings)),
      clock_(clock ? clock : &Clock::system()),
      speedStone_(speedStone ? std::move(speedStone) : makeSpeedStonePort(client_)) {}

QCoro::Task<AccelerationConsumeResult> AccelerationCards::consume(QString newRequestId) {
  // A kept id wins over the new one: after consume("a") fails with a 503, consume("b") sends "a"
  // again.
  const QString id = pendingRequestId_.value_or(newRequestId);
  // The id is held before the first call, so a spend cut short by the app closing cannot lose it.
  std::shared_ptr<ApiClient> client = client_;
  // A named local, because the captures live in the closure and must outlast the suspended
  // coroutine, and because it may run twice.
  auto attempt = [client, id]() -> QCoro::Task<AccelerationConsumeResult> {
    AccelerationConsumeResult r = co_await consumeAccelerationCard(*client, id);
    co_return r;
  };
  Result<AccelerationConsumeResult> result = co_await runGuarded(attempt);
  if (result.isFailure() && result.error()->is<NetworkError>()) {
    logger_.info(QStringLiteral("acceleration card consume retry"), {{"requestId", id}});
    result = co_await runGuarded(attempt);
  }
  if (result.isSuccess()) {
    pendingRequestId_.reset();
    co_return result.value();
  }
  if (acceleration_cards_detail::retryable(result.error())) {
    pendingRequestId_ = id;
  } else {
    pendingRequestId_.reset();
  }
  result.error()->raise();
}

QCoro::Task<std::optional<int>> AccelerationCards::claimDaily() {
  try {
    // Fixed before the awaits: a claim begun at 23:59 and answered after midnight is stored under
    // the old day, so the new day can still be claimed.
    const QString today = formatClaimDay(clock_->nowLocal());
    const Result<db::SettingsMap> all = co_await settings_->readAll();
    // A failed read does not block the claim; only a stored day equal to today does.
    if (all.isSuccess() && all.value().value(QString::fromLatin1(kClaimDayKey)) == today) co_return std::nullopt;
    std::shared_ptr<SpeedStonePort> speedStone = speedStone_;
    auto claim = [speedStone]() -> QCoro::Task<DailyAccelerationClaim> {
      DailyAccelerationClaim c = co_await speedStone->claimDailyAccelerationCards();
      co_return c;
    };
    const Result<DailyAccelerationClaim> claimed = co_await runGuarded(claim);
    // The day stays unwritten after a failure, so a later call on the same day asks again.
    if (claimed.isFailure()) {
      logger_.info(QStringLiteral("daily acceleration cards claim failed"), {{"reason", claimed.error()->wireCode()}});
      co_return std::nullopt;
    }
    const Result<void> written = co_await settings_->write(QString::fromLatin1(kClaimDayKey), today);
    Q_UNUSED(written);
    const DailyAccelerationClaim c = claimed.value();
    if (c.granted > 0) {
      logger_.info(QStringLiteral("daily acceleration cards granted"), {{"granted", c.granted}, {"cards", c.cards}});
    }
    co_return c.cards;
  } catch (const std::exception &error) {
    logger_.info(QStringLiteral("daily acceleration cards claim failed"),
                 {{"reason", QString::fromUtf8(error.what())}});
  }
  co_return std::nullopt;
}

}  // namespace ovra
