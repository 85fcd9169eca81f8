#pragma once
// What the benefits page shows, loaded together: the user's rights as the service states them, the
// rights summary, the crystal balance and the crystal rules.

#include "app/growth/domain/crystals/speed_stone_records.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace ovra {

class ApiClient;
class ServiceContainer;

// The fields of the service's rights statement ("/user/entitlement") that the benefits page reads; the
// whole answer travels along for the rights part of the app, which keeps it.
struct OverviewEntitlement {
  std::optional<QDateTime> expire;
  QString packCapacityBytes = QStringLiteral("0");  // decimal text
  QString levelBonusBytes = QStringLiteral("0");    // decimal text
  int rewardConcurrent = 0;
  int levelTaskBonus = 0;
  int accelerationCards = 0;
  nlohmann::json raw = nlohmann::json::object();

  static OverviewEntitlement fromJson(const nlohmann::json &json);
};

struct WelfareOverview {
  OverviewEntitlement entitlement;
  EntitlementSummary summary;
  int balance = 0;
  int todayEarned = 0;
  std::vector<BenefitProduct> products;
  std::vector<CrystalRewardRule> rewards;
  std::vector<int> signInLadder;
  int signInChest = 0;
};

// Where a loaded rights statement goes: the rights part of the app stores it as the latest statement and
// saves its capacity packs. Until that part fills it in, the statement is only shown.
using EntitlementKeeper = std::function<QCoro::Task<void>(ServiceContainer &, nlohmann::json statement)>;
EntitlementKeeper &welfareEntitlementKeeper();

// Four requests at once; the first failure fails the overview, and then nothing is stored.
QCoro::Task<WelfareOverview> loadWelfareOverview(ServiceContainer &container, std::shared_ptr<ApiClient> client);

}  // namespace ovra
