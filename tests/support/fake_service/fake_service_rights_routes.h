#pragma once

#include <nlohmann/json.hpp>

namespace ovra::testing {

class FakeService;

// GET "/user/entitlement": the rights statement of the signed-in caller's account (its "entitlement"
// member), else the state's scripted statement when one is set, else a free statement.
void installRightsRoutes(FakeService &service);

struct FakeServiceState;

// The caller's acceleration card count, the one number that the statement, the daily claim, exchanges
// and spending all read and change; it starts from the statement's own count.
nlohmann::json &accelerationCardsOf(FakeServiceState &state);

// What a new account is entitled to: no membership, the free capacity and concurrency.
nlohmann::json freeRightsStatement();

}  // namespace ovra::testing
