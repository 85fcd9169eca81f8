/*
 * Answers what the signed-in user is entitled to, and owns the acceleration card count that other
 * features change. The statement is picked from the account, the state or a free default, in that
 * order. The card count lives apart from it in state.growth once accelerationCardsOf has been
 * called, and the route lays that live number over the statement, so a change to the count shows
 * up in the next answer.
 */
#include "support/fake_service/fake_service_rights_routes.h"

#include "support/fake_service/fake_service.h"

namespace ovra::testing {

bool isAuthorized(const FakeRequest &request, const FakeServiceState &state);
FakeReply unauthorizedReply();

// The byte counts are strings here, and 109951162777600 is 100 × 2^40, which agrees with the "100
// TB" text.
nlohmann::json freeRightsStatement() {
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

// Returns a copy, so callers may adjust it without changing the stored statement. An empty object
// in state.entitlement counts as not set and falls through to the free statement.
nlohmann::json statementOf(const FakeServiceState &state) {
  const std::string userId = state.sessionUserId.toStdString();
  if (!userId.empty() && state.accounts.contains(userId) && state.accounts[userId].contains("entitlement"))
    return state.accounts[userId]["entitlement"];
  if (state.entitlement.is_object() && !state.entitlement.empty()) return state.entitlement;
  return freeRightsStatement();
}

FakeReply entitlementOf(const FakeRequest &request, FakeServiceState &state) {
  if (!isAuthorized(request, state)) return unauthorizedReply();
  nlohmann::json statement = statementOf(state);
  // Only reads the growth object: before the first call of accelerationCardsOf the statement's own
  // number is answered as is.
  if (state.growth.is_object() && state.growth.contains("accelerationCards"))
    statement["accelerationCards"] = state.growth["accelerationCards"];
  return FakeReply::json(200, statement);
}

}  // namespace

// Seeds the count once from the statement and from then on ignores the statement's number. The
// reference points into state.growth, so adding 2 to a count of 0 makes the entitlement route
// answer 2. A missing or non-integer count starts at 0.
nlohmann::json &accelerationCardsOf(FakeServiceState &state) {
  if (!state.growth.is_object()) state.growth = nlohmann::json::object();
  if (!state.growth.contains("accelerationCards")) {
    const nlohmann::json statement = statementOf(state);
    const auto held = statement.find("accelerationCards");
    state.growth["accelerationCards"] = held != statement.end() && held->is_number_integer() ? held->get<int>() : 0;
  }
  return state.growth["accelerationCards"];
}

void installRightsRoutes(FakeService &service) { service.route("GET", "/user/entitlement", entitlementOf); }

}  // namespace ovra::testing
