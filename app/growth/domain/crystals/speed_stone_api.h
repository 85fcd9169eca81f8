#pragma once
// The crystal endpoints: one method per request, no logic. A failed request raises the AppError that
// ApiClient raises; nothing is caught here.

#include "app/growth/domain/crystals/speed_stone_records.h"

#include <QCoroTask>
#include <QString>

#include <vector>

namespace ovra {

class ApiClient;

class SpeedStoneApi {
 public:
  static constexpr int kDefaultTransactionLimit = 50;
  static constexpr int kOrderLimit = 200;

  explicit SpeedStoneApi(ApiClient &client) : client_(client) {}

  // GET "/speed-stone/rules".
  QCoro::Task<SpeedStoneRules> rules();
  // GET "/speed-stone/balance".
  QCoro::Task<SpeedStoneBalance> balance();
  // GET "/speed-stone/transactions?limit=N": the ledger, newest first as the service orders it.
  QCoro::Task<std::vector<SpeedStoneTransaction>> transactions(int limit = kDefaultTransactionLimit);
  // POST "/speed-stone/exchange" {"productCode", "requestId"}; the request id is left out when empty.
  QCoro::Task<SpeedStoneExchangeOrder> exchange(QString productCode, QString requestId);
  // GET "/speed-stone/exchange/orders?limit=200".
  QCoro::Task<std::vector<SpeedStoneExchangeOrder>> exchangeOrders();
  // POST "/speed-stone/accelerate/daily-claim" with {}.
  QCoro::Task<DailyCardClaim> claimDailyAccelerationCards();

  ApiClient &client() const { return client_; }

 private:
  ApiClient &client_;
};

// GET "/user/entitlement/summary".
QCoro::Task<EntitlementSummary> fetchEntitlementSummary(ApiClient &client);

}  // namespace ovra
