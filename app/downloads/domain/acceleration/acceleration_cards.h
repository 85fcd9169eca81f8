#pragma once
// Acceleration cards at the service: spending one (with a request id that is repeated until the service
// has answered it, so a lost answer never costs a second card) and the daily claim, once per local day
// (through the speed-stone port that growth fills).

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/json_qt.h"
#include "app/downloads/domain/acceleration/speed_stone_port.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace ovra {

class ApiClient;
class SettingsRepository;

struct AccelerationConsumeResult {
  int cards = 0;  // left after this one
  int durationMinutes = 0;
  // "cards", and "durationMinutes" or else "duration_minutes"; missing or not a number: 0.
  static AccelerationConsumeResult fromJson(const nlohmann::json &json);
};

// POST "/speed-stone/accelerate/consume" {"requestId"}.
QCoro::Task<AccelerationConsumeResult> consumeAccelerationCard(ApiClient &client, QString requestId);

class AccelerationCards {
 public:
  static constexpr const char *kClaimDayKey = "acceleration.dailyClaimDay";

  // Without a port, the one makeSpeedStonePort gives for the client.
  AccelerationCards(std::shared_ptr<ApiClient> client, std::shared_ptr<SettingsRepository> settings,
                    const Clock *clock = nullptr, std::shared_ptr<SpeedStonePort> speedStone = nullptr);

  // Throws the failure. A retryable failure keeps the id for the next spend; a refusal drops it.
  QCoro::Task<AccelerationConsumeResult> consume(QString newRequestId);
  // The card count after a claim, or none (already claimed today, or the claim failed).
  QCoro::Task<std::optional<int>> claimDaily();
  const std::optional<QString> &pendingRequestId() const { return pendingRequestId_; }

 private:
  std::shared_ptr<ApiClient> client_;
  std::shared_ptr<SettingsRepository> settings_;
  const Clock *clock_;
  std::shared_ptr<SpeedStonePort> speedStone_;
  std::optional<QString> pendingRequestId_;
  AppLogger logger_{QStringLiteral("acceleration.cards")};
};

}  // namespace ovra
