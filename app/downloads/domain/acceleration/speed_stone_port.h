#pragma once
// What acceleration needs of the crystal service, which growth owns: the daily card claim and the text
// of a failed card operation. Growth hands downloads a factory for it when the module starts; without
// one the daily claim fails (nothing to claim with) and a failed spend reads as the app's usual text.

#include "app/core/app_error.h"
#include "app/core/container/providers.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace ovra {

class ApiClient;

struct DailyAccelerationClaim {
  int cards = 0;    // cards the user holds now
  int granted = 0;  // cards this claim added
};

class SpeedStonePort {
 public:
  virtual ~SpeedStonePort() = default;
  // The once-a-day claim of acceleration cards; raises the request's failure.
  virtual QCoro::Task<DailyAccelerationClaim> claimDailyAccelerationCards() = 0;
  // The Chinese text of a failed card operation.
  virtual QString errorMessage(const AppErrorPtr &error) const = 0;
};

using SpeedStonePortFactory = std::function<std::shared_ptr<SpeedStonePort>(std::shared_ptr<ApiClient>)>;

// Set once at module start, before the first container is built (growth's install does it).
void setSpeedStonePortFactory(SpeedStonePortFactory factory);
// The port over a client: growth's when its factory is set, else the stand-alone one described above.
std::shared_ptr<SpeedStonePort> makeSpeedStonePort(std::shared_ptr<ApiClient> client);

// The port over the container's API client.
extern const ValueProvider<std::shared_ptr<SpeedStonePort>> speedStonePortProvider;

}  // namespace ovra
