/*
 * Decides who answers the daily card claim: an installed factory builds the port around the API
 * client, otherwise a stand-alone port refuses claims and words errors itself.
 */
#include "app/downloads/domain/acceleration/speed_stone_port.h"

#include "app/core/user_messages.h"
#include "app/data/core_providers.h"

namespace ovra {

namespace {

// Without growth there is nothing to claim cards with.
class NoSpeedStonePort final : public SpeedStonePort {
 public:
  QCoro::Task<DailyAccelerationClaim> claimDailyAccelerationCards() override {
    throw UnknownError(QStringLiteral("acceleration cards are not offered"));
    // Never reached, but co_return makes this function a coroutine, so the error is raised when
    // the task is awaited and not at the call.
    co_return DailyAccelerationClaim{};
  }
  QString errorMessage(const AppErrorPtr &error) const override { return userMessageFor(error); }
};

SpeedStonePortFactory &speedStonePortFactory() {
  static SpeedStonePortFactory factory;
  return factory;
}

}  // namespace

// Affects only ports built afterwards; one already handed out stays as it is.
void setSpeedStonePortFactory(SpeedStonePortFactory factory) { speedStonePortFactory() = std::move(factory); }

std::shared_ptr<SpeedStonePort> makeSpeedStonePort(std::shared_ptr<ApiClient> client) {
  if (const SpeedStonePortFactory &factory = speedStonePortFactory()) return factory(std::move(client));
  return std::make_shared<NoSpeedStonePort>();
}

const ValueProvider<std::shared_ptr<SpeedStonePort>> speedStonePortProvider{
    "speedStonePortProvider", [](ProviderRef &ref) { return makeSpeedStonePort(ref.watch(apiClientProvider)); }};

}  // namespace ovra
