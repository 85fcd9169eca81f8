#include "support/fake_service/fake_service_rights_routes.h"

#include "support/fake_service/fake_service.h"

namespace ovra::testing {

bool isAuthorized(const FakeRequest &request, const FakeServiceState &state);
FakeReply unauthorizedReply();

nlohmann::json freeRightsStatement()
{
  return {
      {"capacity", "100 TB"},
      {"capacityBytes", "109951162777600"},
      {"vip", false},
      {"concurrent", 3},
      {"expire", nullptr},
      {"baseCapacityBytes", "109951162777600"},
      {"packCapacityBytes", "0"},
      {"levelBonusBytes", "0"},
      {"rewardConcurrent", 0},
      {"levelTaskBonus", 0},
      {"speedStoneConcurrent", 0},
      {"accelerationCards", 0},
      {"vipDailyAccelerateCards", 0},
      {"sources", nlohmann::json::array()},
      {"capacityPacks", nlohmann::json::array()},
      {"membershipPlanCode", nullptr},
      {"membershipPlanName", nullptr},
      {"membershipPlanDurationDays", nullptr},
  };
}

namespace {

FakeReply entitlementOf(const FakeRequest &request, FakeServiceState &state)
{
  if (!isAuthorized(request, state))
    return unauthorizedReply();
  const std::string userId = state.sessionUserId.toStdString();
  if (!userId.empty() && state.accounts.contains(userId) && state.accounts[userId].contains("entitlement"))
    return FakeReply::json(200, state.accounts[userId]["entitlement"]);
  if (state.entitlement.is_object() && !state.entitlement.empty())
    return FakeReply::json(200, state.entitlement);
  return FakeReply::json(200, freeRightsStatement());
}

}  // namespace

void installRightsRoutes(FakeService &service)
{
  service.route("GET", "/user/entitlement", entitlementOf);
}

}  // namespace ovra::testing
